/*
 * Holds a form's bucket entries as a list model and checks the custom domain typed into an entry.
 * Rows are addressed by position, but append and appendAll also give each entry a key from
 * m_nextKey, which stays with it while removals shift its row. The methods that alter the list
 * pair their edits with the model signals views rely on. normalizeDomain works apart from the
 * list: it strips the typed text down to a host and an optional port and has isHost and isPort
 * judge them.
 */
#include "bucketentrymodel.h"

#include "regiontable.h"

#include <QHostAddress>
#include <QUrl>
#include <algorithm>

BucketEntryModel::BucketEntryModel(QObject *parent) : QAbstractListModel(parent) {}

int BucketEntryModel::rowCount(const QModelIndex &parent) const
{
    // Qt also asks for the children of a row. A flat list must answer 0 there, or each row would
    // seem to contain the whole list again.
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
        // Derived from the position and not stored, which is why remove has to announce it for the
        // rows that move up.
        return index.row() + 1;
    case Qt::DisplayRole:
    case NameRole:
        return e.name;
    case BucketNameRole:
        return e.bucketName;
    case RegionRole:
        return e.region;
    case RegionIndexRole:
        // -1 for a region that is not in the table, which a drop-down shows as no choice.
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

// For callers that waited and whose row number may be out of date. With keys 5, 6 and 7, removing
// the first leaves key 7 at row 1. Keys are not used twice, so the key of a removed entry gives -1
// and never another entry.
int BucketEntryModel::indexOfKey(quint64 key) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).key == key)
            return int(i);
    return -1;
}

void BucketEntryModel::append(BucketEntry entry)
{
    // Replaces whatever key the caller's entry carried, so keys stay unique within the model.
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
    // The last row is inclusive: 3 entries added to 2 take rows 2 to 4. An empty list has to
    // return earlier, as its last row would lie before its first.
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
    // The row keeps its own key whatever the new entry carries, so a connection test under way can
    // still find it.
    const quint64 key = m_entries.at(i).key;
    m_entries[i] = entry;
    m_entries[i].key = key;
    // No roles are named, so views read the whole row again; the old and new entries are not
    // compared.
    Q_EMIT dataChanged(index(i), index(i));
}

namespace {

// One label of a host name in its ASCII form: letters, digits and inner
// hyphens, at most 63 characters.
bool isHostLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
        return false;
    return std::all_of(label.begin(), label.end(), [](QChar c) {
        // The ranges are spelled out because QChar's own letter test also accepts letters beyond
        // ASCII.
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

bool isHost(const QString &host)
{
    if (host.startsWith(u'[') && host.endsWith(u']'))
        return QHostAddress(host.mid(1, host.size() - 2)).protocol() == QAbstractSocket::IPv6Protocol;
    // Names in other scripts (例子.公司) are checked in the form DNS sees.
    const QByteArray ace = QUrl::toAce(host);
    // toAce gives an empty result for a name it cannot convert. 253 is the longest a host name may
    // be in DNS.
    if (ace.isEmpty() || ace.size() > 253)
        return false;
    const QString ascii = QString::fromLatin1(ace);
    // split keeps empty parts and isHostLabel refuses them, so a doubled dot does not pass.
    const QStringList labels = ascii.split(u'.');
    return std::all_of(labels.begin(), labels.end(), [](const QString &l) { return isHostLabel(l); });
}

bool isPort(QStringView port)
{
    bool ok = false;
    const int n = port.toInt(&ok);
    // toInt takes a leading sign, so "+443" would otherwise pass as 443. An empty text leaves ok
    // false, which refuses a colon with nothing after it.
    return ok && !port.startsWith(u'+') && !port.startsWith(u'-') && n >= 1 && n <= 65535;
}

} // namespace

std::optional<QString> BucketEntry::normalizeDomain(const QString &typed, QString *error)
{
    const auto refuse = [error](const QString &why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString domain = typed.trimmed();
    if (domain.isEmpty())
        return QString();
    // The requests carry the account's signature: never in the clear.
    if (domain.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return refuse(QStringLiteral("自定义域名仅支持 HTTPS"));
    if (domain.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        domain.remove(0, 8);
    while (domain.endsWith(QLatin1Char('/')))
        domain.chop(1);
    // A host and an optional port, nothing else: no user, path, query or
    // fragment could be meant by a domain bound to a bucket.
    QString host = domain;
    const qsizetype colon = domain.lastIndexOf(QLatin1Char(':'));
    const qsizetype bracket = domain.lastIndexOf(QLatin1Char(']'));
    // Tells a port's colon from those inside an IPv6 address. In "[::1]:443" the last colon is at
    // 5, after the bracket at 4, so a port follows; in "[::1]" it is at 2 and belongs to the
    // address. Where both are absent they are -1 and no port is read.
    if (colon > bracket) {
        if (!isPort(QStringView(domain).mid(colon + 1)))
            return refuse(QStringLiteral("自定义域名格式不正确"));
        host = domain.left(colon);
    }
    if (!isHost(host))
        return refuse(QStringLiteral("自定义域名格式不正确"));
    // Includes the port and keeps the script it was typed in; the ASCII form serves only the check
    // in isHost.
    return domain;
}
