#include "bucketentrymodel.h"

#include "regiontable.h"

BucketEntryModel::BucketEntryModel(QObject *parent) : QAbstractListModel(parent) {}

int BucketEntryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QHash<int, QByteArray> BucketEntryModel::roleNames() const
{
    return {{NumberRole, "number"},
            {NameRole, "configName"},
            {BucketNameRole, "bucketName"},
            {RegionRole, "region"},
            {RegionIndexRole, "regionIndex"},
            {EndpointRole, "endpoint"},
            {TestingRole, "testing"},
            {ExistingIdRole, "existingId"},
            {CustomDomainRole, "customDomain"},
            {CustomDomainErrorRole, "customDomainError"}};
}

QVariant BucketEntryModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BucketEntry &e = m_entries.at(index.row());
    switch (role) {
    case NumberRole:
        return index.row() + 1;
    case Qt::DisplayRole:
    case NameRole:
        return e.name;
    case BucketNameRole:
        return e.bucketName;
    case RegionRole:
        return e.region;
    case RegionIndexRole:
        return int(RegionTable::indexOf(e.region).value_or(-1));
    case EndpointRole:
        return e.endpoint;
    case TestingRole:
        return e.testing;
    case ExistingIdRole:
        return e.existingId.value_or(QString());
    case CustomDomainRole:
        return e.customDomain;
    case CustomDomainErrorRole:
        return e.customDomainError;
    }
    return {};
}

int BucketEntryModel::indexOfKey(quint64 key) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).key == key)
            return int(i);
    return -1;
}

void BucketEntryModel::append(BucketEntry entry)
{
    entry.key = m_nextKey++;
    beginInsertRows({}, int(m_entries.size()), int(m_entries.size()));
    m_entries.append(entry);
    endInsertRows();
    Q_EMIT countChanged();
}

void BucketEntryModel::appendAll(const QList<BucketEntry> &entries)
{
    if (entries.isEmpty())
        return;
    beginInsertRows({}, int(m_entries.size()), int(m_entries.size() + entries.size() - 1));
    for (BucketEntry e : entries) {
        e.key = m_nextKey++;
        m_entries.append(e);
    }
    endInsertRows();
    Q_EMIT countChanged();
}

void BucketEntryModel::remove(int i)
{
    if (i < 0 || i >= m_entries.size())
        return;
    beginRemoveRows({}, i, i);
    m_entries.removeAt(i);
    endRemoveRows();
    // The cards after it take new numbers.
    if (i < m_entries.size())
        Q_EMIT dataChanged(index(i), index(int(m_entries.size()) - 1), {NumberRole});
    Q_EMIT countChanged();
}

void BucketEntryModel::change(int i, const BucketEntry &entry)
{
    if (i < 0 || i >= m_entries.size())
        return;
    const quint64 key = m_entries.at(i).key;
    m_entries[i] = entry;
    m_entries[i].key = key;
    Q_EMIT dataChanged(index(i), index(i));
}

std::optional<QString> BucketEntry::normalizeDomain(const QString &typed)
{
    QString domain = typed.trimmed();
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")}) {
        if (domain.startsWith(scheme, Qt::CaseInsensitive)) {
            domain.remove(0, scheme.size());
            break;
        }
    }
    while (domain.endsWith(QLatin1Char('/')))
        domain.chop(1);
    for (const QChar c : std::as_const(domain))
        if (c == QLatin1Char('/') || c.isSpace())
            return std::nullopt;
    return domain;
}
