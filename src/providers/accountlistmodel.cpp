/*
 * Implements two list models that show accounts and bucket configurations to views. setAccounts()
 * builds display rows, with the secret removed and the configurations counted, and passes them to
 * syncRows(); data() then answers from m_rows by role. Each changedRoles() compares two versions
 * of a row and names the roles whose values differ, so it has to follow what data() returns for
 * each role.
 */
#include "accountlistmodel.h"

AccountListModel::AccountListModel(QObject *parent) : RowListModel(parent), RowStore<AccountRow>(this) {}

// These are the names QML delegates bind to, so renaming one breaks its users. Qt::DisplayRole has
// no name here and is reached by number.
QHash<int, QByteArray> AccountListModel::roleNames() const
{
    return {{IdRole, "accountId"},
            {NameRole, "name"},
            {AccessKeyIdRole, "accessKeyId"},
            {CreatedAtRole, "createdAt"},
            {BucketCountRole, "bucketCount"}};
}

QVariant AccountListModel::data(const QModelIndex &index, int role) const
{
    // checkIndex() also tests the row against rowCount(), so at() below is not reached with a row
    // out of range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AccountRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.account.name;
    case IdRole:
        return row.account.id;
    case AccessKeyIdRole:
        return row.account.accessKeyId;
    case CreatedAtRole:
        return row.account.createdAt.dateTime();
    case BucketCountRole:
        return row.bucketCount;
    }
    return {};
}

// The count comes from configs, so this has to run again when only the configurations have
// changed. Accounts keep the order of the list given.
void AccountListModel::setAccounts(const QList<AccountModel> &accounts, const QList<BucketConfig> &configs)
{
    QList<AccountRow> next;
    next.reserve(accounts.size());
    // Taken by value on purpose: clearing the secret must not touch the caller's list, which still
    // needs it.
    for (AccountModel account : accounts) {
        account.accessKeySecret.clear(); // never kept where views can read it
        // For configurations belonging to accounts A, A and B, account A gets 2 and B gets 1; an
        // account without any gets 0.
        const int buckets = int(std::count_if(configs.cbegin(), configs.cend(), [&](const BucketConfig &c) {
            return c.accountId == account.id;
        }));
        next.append({account, buckets});
    }
    syncRows(next);
}

// The id is the row's key and is not compared. The secret is empty in rows built by setAccounts().
QList<int> AccountListModel::changedRoles(const AccountRow &a, const AccountRow &b) const
{
    QList<int> roles;
    // data() answers both roles with the name, so both are reported.
    if (a.account.name != b.account.name)
        roles << NameRole << Qt::DisplayRole;
    if (a.account.accessKeyId != b.account.accessKeyId)
        roles << AccessKeyIdRole;
    if (a.account.createdAt != b.account.createdAt)
        roles << CreatedAtRole;
    if (a.bucketCount != b.bucketCount)
        roles << BucketCountRole;
    return roles;
}

BucketConfigListModel::BucketConfigListModel(QObject *parent)
    : RowListModel(parent), RowStore<BucketConfig>(this)
{
}

// Here "accountId" is the owning account, while in AccountListModel the same name is the row's own
// id.
QHash<int, QByteArray> BucketConfigListModel::roleNames() const
{
    return {{IdRole, "configId"},           {AccountIdRole, "accountId"},  {NameRole, "name"},
            {BucketNameRole, "bucketName"}, {EndpointRole, "endpoint"},    {RegionRole, "region"},
            {CreatedAtRole, "createdAt"},   {ChoiceTextRole, "choiceText"}};
}

QVariant BucketConfigListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BucketConfig &c = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return c.name;
    case IdRole:
        return c.id;
    case AccountIdRole:
        return c.accountId;
    case BucketNameRole:
        return c.bucketName;
    case EndpointRole:
        return c.endpoint;
    case RegionRole:
        return c.region;
    case CreatedAtRole:
        return c.createdAt.dateTime();
    // For a name "Photos" and a bucket "pics" this gives "Photos (pics)".
    case ChoiceTextRole:
        return c.name + QStringLiteral(" (") + c.bucketName + QLatin1Char(')');
    }
    return {};
}

QList<int> BucketConfigListModel::changedRoles(const BucketConfig &a, const BucketConfig &b) const
{
    QList<int> roles;
    if (a.accountId != b.accountId)
        roles << AccountIdRole;
    if (a.name != b.name)
        roles << NameRole << Qt::DisplayRole;
    if (a.bucketName != b.bucketName)
        roles << BucketNameRole;
    // The choice text is built from both fields, so a change to either one makes it stale.
    // Renaming a configuration thus reports NameRole, Qt::DisplayRole and ChoiceTextRole.
    if (a.name != b.name || a.bucketName != b.bucketName)
        roles << ChoiceTextRole;
    if (a.endpoint != b.endpoint)
        roles << EndpointRole;
    if (a.region != b.region)
        roles << RegionRole;
    if (a.createdAt != b.createdAt)
        roles << CreatedAtRole;
    return roles;
}
