/*
 * Keeps just those source rows whose account id equals the chosen one, and announces a new count
 * whenever proxy rows come, go or are rebuilt, since count reads the proxy's row count directly.
 */
#include "bucketsofaccount.h"

#include "providers/accountlistmodel.h"

BucketsOfAccount::BucketsOfAccount(QObject *parent) : QSortFilterProxyModel(parent)
{
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(this, signal, this, &BucketsOfAccount::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &BucketsOfAccount::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &BucketsOfAccount::countChanged);
}

void BucketsOfAccount::setAccountId(const QString &id)
{
    if (m_accountId == id)
        return;
    // Stored before the filter is rerun, because filterAcceptsRow compares each source row with
    // this field.
    m_accountId = id;
    invalidateFilter();
    Q_EMIT accountIdChanged();
    Q_EMIT countChanged();
}

bool BucketsOfAccount::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.data(BucketConfigListModel::AccountIdRole).toString() == m_accountId;
}
