#include "services/sync/syncbaseline.h"

#include "services/files/nativefs.h"
#include "services/storage/cachedatabase.h"
#include "services/sync/pathrules.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

Q_LOGGING_CATEGORY(lcBaseline, "kelvane.baseline", QtInfoMsg)

namespace {

const QString kTable = QStringLiteral("baseline");
// Raised whenever the layout of the table changes: a table of another
// version is started anew, the other tables of the file stay.
constexpr int kTableVersion = 1;

using CacheDatabase::WriteFailed;

bool isMd5Text(const QString &text)
{
    static const QRegularExpression md5Re(QStringLiteral("^[0-9a-f]{32}$"));
    return md5Re.match(text).hasMatch();
}

void write(const QString &cacheFile, const QString &taskFolder, const QString &remote,
           const QList<std::pair<QString, BaselineEntry>> &agreed, const QStringList &gone)
{
    CacheDatabase::writeTable(
        cacheFile, taskFolder, kTable, kTableVersion,
        QStringLiteral("CREATE TABLE IF NOT EXISTS baseline (remote TEXT NOT NULL, path TEXT NOT "
                       "NULL, md5 TEXT NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT "
                       "NULL, ctime INTEGER NOT NULL, fileid BLOB NOT NULL, etag TEXT NOT "
                       "NULL, PRIMARY KEY (remote, path)) WITHOUT ROWID"),
        [&](QSqlDatabase db) {
            QSqlQuery upsert(db);
            upsert.prepare(
                QStringLiteral("INSERT OR REPLACE INTO baseline (remote, path, md5, size, mtime, ctime, "
                               "fileid, etag) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
            for (const auto &[path, entry] : agreed) {
                upsert.bindValue(0, remote);
                upsert.bindValue(1, path);
                upsert.bindValue(2, entry.md5);
                upsert.bindValue(3, entry.identity.size);
                upsert.bindValue(4, entry.identity.modifiedNs);
                upsert.bindValue(5, entry.identity.changedNs);
                // Never null: the column refuses it, and an unknown id is empty.
                upsert.bindValue(6, entry.identity.fileId.isNull() ? QByteArray("") : entry.identity.fileId);
                upsert.bindValue(7, entry.etag);
                CacheDatabase::execWrite(upsert);
            }
            QSqlQuery remove(db);
            remove.prepare(QStringLiteral("DELETE FROM baseline WHERE remote = ? AND path = ?"));
            for (const QString &path : gone) {
                remove.bindValue(0, remote);
                remove.bindValue(1, path);
                CacheDatabase::execWrite(remove);
            }
        });
}

} // namespace

QString SyncBaseline::remoteOf(const QString &endpoint, const QString &bucketName, const QString &prefix)
{
    return endpoint.trimmed().toLower() + QLatin1Char('/') + bucketName + QLatin1Char('/') + prefix;
}

SyncBaseline SyncBaseline::load(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                                const Share &share)
{
    SyncBaseline baseline;
    if (!QFileInfo::exists(cacheFile))
        return baseline;
    const CacheDatabase::Connection connection(cacheFile);
    if (!connection.openError().isEmpty()) {
        qCInfo(lcBaseline) << "cannot open" << cacheFile << connection.openError();
        return baseline;
    }
    QSqlDatabase db = connection.database();
    if (!CacheDatabase::belongsTo(db, taskFolder) || CacheDatabase::tableVersion(db, kTable) != kTableVersion)
        return baseline;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Room for all at once: a hash that doubles as it fills holds both
    // tables at every step, and leaves the smaller ones behind.
    query.prepare(QStringLiteral("SELECT count(*) FROM baseline WHERE remote = ?"));
    query.addBindValue(remote);
    if (query.exec() && query.next())
        baseline.m_entries.reserve(qsizetype(std::max<qint64>(0, query.value(0).toLongLong())));
    query.finish();
    query.prepare(
        QStringLiteral("SELECT path, md5, size, mtime, ctime, fileid, etag FROM baseline WHERE remote = ?"));
    query.addBindValue(remote);
    if (!query.exec()) {
        qCInfo(lcBaseline) << "cannot read" << cacheFile << query.lastError().text();
        return baseline;
    }
    while (query.next()) {
        BaselineEntry entry;
        entry.md5 = query.value(1).toString();
        entry.identity.size = query.value(2).toLongLong();
        entry.identity.modifiedNs = query.value(3).toLongLong();
        entry.identity.changedNs = query.value(4).toLongLong();
        entry.identity.fileId = query.value(5).toByteArray();
        entry.etag = query.value(6).toString();
        if (!isMd5Text(entry.md5) || entry.etag.isEmpty())
            continue;
        QString relativePath = query.value(0).toString();
        if (share)
            share(relativePath, entry);
        baseline.m_entries.insert(relativePath, entry);
    }
    // A read that broke off part way (a damaged page) holds no more than
    // what was read before it, which would pass the rest off as new on
    // both sides: no baseline at all is the safe reading.
    if (query.lastError().isValid()) {
        qCInfo(lcBaseline) << "cannot read" << cacheFile << query.lastError().text();
        return {};
    }
    return baseline;
}

bool SyncBaseline::save(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                        const QList<std::pair<QString, BaselineEntry>> &agreed, const QStringList &gone,
                        QString *error)
{
    if (agreed.isEmpty() && gone.isEmpty())
        return true;
    if (!NativeFs::makePrivateFolder(QFileInfo(cacheFile).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(cacheFile);
        return false;
    }
    try {
        write(cacheFile, taskFolder, remote, agreed, gone);
        return true;
    } catch (const WriteFailed &failed) {
        if (error)
            *error = failed.why;
        return false;
    }
}

namespace {

qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                 QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

// The longest start of text within bytes of UTF-8, never half a character.
QString cutToUtf8(const QString &text, qsizetype bytes)
{
    qsizetype end = 0;
    qsizetype used = 0;
    while (end < text.size()) {
        const qsizetype next = end + (text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                                              text.at(end + 1).isLowSurrogate()
                                          ? 2
                                          : 1);
        const qsizetype size = utf8Size(QStringView(text).mid(end, next - end));
        if (used + size > bytes)
            break;
        used += size;
        end = next;
    }
    return text.left(end);
}

} // namespace

QString SyncBaseline::conflictCopyPath(const QString &relativePath, const QDateTime &when)
{
    const PathRules rules = PathRules::native();
    qsizetype nameStart = 0;
    for (qsizetype i = relativePath.size() - 1; i >= 0; --i) {
        if (rules.isSeparator(relativePath.at(i))) {
            nameStart = i + 1;
            break;
        }
    }
    const QString folder = relativePath.left(nameStart);
    const QString name = relativePath.mid(nameStart);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix =
        QStringLiteral(" (冲突副本 ") + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char(')');
    // A dot that opens the name (".profile") or ends it starts no extension;
    // nor does one so far from the end that what follows is no extension
    // but most of the name.
    const qsizetype room = kMaxNameBytes - utf8Size(suffix);
    const bool hasExtension =
        dot > 0 && dot < name.size() - 1 && utf8Size(QStringView(name).mid(dot)) < room / 2;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    QString stem = hasExtension ? name.left(dot) : name;
    // A name too long for the file systems (255 bytes) gives up the end of
    // its stem, never the extension that tells what the file is.
    if (utf8Size(stem) > room - utf8Size(extension))
        stem = cutToUtf8(stem, room - utf8Size(extension));
    return folder + stem + suffix + extension;
}

QString SyncBaseline::freeConflictCopyPath(const QString &relativePath, const QDateTime &when,
                                           const std::function<bool(const QString &)> &isTaken)
{
    for (int second = 0;; ++second) {
        const QString copy = conflictCopyPath(relativePath, when.addSecs(second));
        if (!isTaken(copy))
            return copy;
    }
}
