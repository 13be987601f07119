/*
 * Keeps track of partial downloads by random token, on disk and in memory. On disk, each task
 * folder has a record folder under the cache, holding one file per token; add writes it before the
 * partial file is made, and nameFor and tokenOf convert between token and partial file name. A
 * record may hold target, key and etag, which kept reads back so a download can continue. In
 * memory, a registry shared by the whole process and guarded by a mutex lists the partials in use,
 * from markInUse until release or removeAllInUse.
 */
#include "partialrecord.h"

#include "localfolder.h"
#include "nativefs.h"
#include "utils/error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// Where a partial in use lies. The shared pointer keeps the folder, and so its handle, alive until
// removeAllInUse may need it.
struct InUse
{
    std::shared_ptr<const LocalFolder> folder;
    QString name;
    // True spares the file in removeAllInUse.
    bool keep = false;
};

struct Registry
{
    QMutex mutex;
    QHash<QString, InUse> partials;
};

// Built on first use, which C++ makes safe across threads. Lock mutex before touching partials.
Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

// An empty cache folder leaves m_folder empty, which turns recording off: add still returns
// tokens, remove does nothing and tokens is empty.
PartialRecord::PartialRecord(const QString &cacheFolder, const QString &taskFolder)
    : m_folder(cacheFolder.isEmpty() ? QString() : recordFolderFor(cacheFolder, taskFolder))
{
}

// Names the record folder by a hash of the task folder's cleaned absolute path, so "/a/b/" and
// "/a/./b" share one. The hash only forms a name of fixed length. Changing how it is made would
// leave existing records unfound.
QString PartialRecord::recordFolderFor(const QString &cacheFolder, const QString &taskFolder)
{
    const QString folder = QDir::cleanPath(QFileInfo(taskFolder).absoluteFilePath());
    const QByteArray key = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex();
    return cacheFolder + QLatin1Char('/') + QString::fromLatin1(key) + QStringLiteral(".partials");
}

QString PartialRecord::nameFor(const QString &token)
{
    return QStringLiteral(".kelvane-") + token + QStringLiteral(".part");
}

std::optional<QString> PartialRecord::tokenOf(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.kelvane-([0-9a-f]{16})\\.part$"));
    // 9 characters before the token, 16 in it and 5 after make 30. The length test also rules out
    // a trailing line break, which $ would let through.
    if (fileName.size() != 30)
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// Records a token with an empty file: enough to mark the partial as ours, but passed over by kept.
QString PartialRecord::add() const
{
    return addWith({});
}

QString PartialRecord::add(const Kept &kept) const
{
    const QJsonObject record{{QStringLiteral("target"), kept.target},
                             {QStringLiteral("key"), kept.key},
                             {QStringLiteral("etag"), kept.etag}};
    return addWith(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// Returns the records a download can continue from. Those that are unreadable, empty, not JSON or
// short of one of the three values are skipped without an error.
QList<PartialRecord::Kept> PartialRecord::kept() const
{
    QList<Kept> found;
    for (const QString &token : tokens()) {
        QFile file(m_folder + QLatin1Char('/') + token);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Small, and of our own making; anything else is no record to continue.
        const QByteArray content = file.read(64 * 1024);
        if (content.isEmpty())
            continue;
        const QJsonObject record = QJsonDocument::fromJson(content).object();
        Kept kept{token, record.value(QStringLiteral("target")).toString(),
                  record.value(QStringLiteral("key")).toString(),
                  record.value(QStringLiteral("etag")).toString()};
        if (!kept.target.isEmpty() && !kept.key.isEmpty() && !kept.etag.isEmpty())
            found.append(kept);
    }
    return found;
}

// Makes a token and, if recording is on, its record file; throws if that cannot be put on disk.
// Create the partial file only after this returns.
QString PartialRecord::addWith(const QByteArray &content) const
{
    // 64 random bits as 16 lowercase hex digits, padded with zeros: 255 gives "00000000000000ff".
    // tokenOf and tokens accept just this form.
    const QString token =
        QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    if (m_folder.isEmpty())
        return token;
    if (!NativeFs::makePrivateFolder(m_folder))
        throw KelvaneError(QStringLiteral("Cannot keep the record of partial downloads in %1").arg(m_folder));
    NativeFs::Error error;
    const NativeFs::Handle folder = NativeFs::openFolderPath(m_folder, &error);
    // createFileAt refuses an existing name, so a repeated token ends in an error and not in an
    // overwritten record. If the folder did not open, error keeps that reason for the message
    // below.
    NativeFs::Handle entry = folder.isValid()
                                 ? NativeFs::createFileAt(folder, NativeFs::nativeName(token), &error)
                                 : NativeFs::Handle();
    // On disk before the partial file exists: otherwise a power cut could
    // leave a partial file that nothing names as ours, to be taken for the
    // user's. The folder's own entry as well where the platform can sync a
    // folder (POSIX; Windows flushes an entry with its file).
    if (!entry.isValid() ||
        (!content.isEmpty() && !NativeFs::writeAll(entry, content.constData(), content.size(), &error)) ||
        !NativeFs::syncToDisk(entry, &error))
        throw KelvaneError(QStringLiteral("Cannot keep the record of partial downloads in %1: %2")
                               .arg(m_folder, writeFailureText(error)));
    // The result is ignored on purpose of the platforms where a folder cannot be flushed.
    NativeFs::syncToDisk(folder, &error);
    return token;
}

// Deletes only the record, not the partial file. A record that is already gone is no error.
void PartialRecord::remove(const QString &token) const
{
    if (!m_folder.isEmpty())
        QFile::remove(m_folder + QLatin1Char('/') + token);
}

// Only names in token form count, so other files in the folder are ignored. A folder not yet
// created gives an empty set.
QSet<QString> PartialRecord::tokens() const
{
    QSet<QString> found;
    if (m_folder.isEmpty())
        return found;
    static const QRegularExpression tokenPattern(QStringLiteral("^[0-9a-f]{16}$"));
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (tokenPattern.match(name).hasMatch())
            found.insert(name);
    }
    return found;
}

// Marking the same token again replaces its entry, which is also how keep can be changed.
void PartialRecord::markInUse(const QString &token, std::shared_ptr<const LocalFolder> folder,
                              const QString &name, bool keep)
{
    Registry &r = registry();
    const QMutexLocker lock(&r.mutex);
    r.partials.insert(token, InUse{std::move(folder), name, keep});
}

// Only forgets the token; neither the partial file nor its record is touched.
void PartialRecord::release(const QString &token)
{
    Registry &r = registry();
    const QMutexLocker lock(&r.mutex);
    r.partials.remove(token);
}

bool PartialRecord::isInUse(const QString &token)
{
    Registry &r = registry();
    const QMutexLocker lock(&r.mutex);
    return r.partials.contains(token);
}

// Deletes the files of all partials in use not marked keep, then empties the registry, kept ones
// included. A failed removal is passed over so the rest still get their turn. Records on disk
// stay, so a file left behind can still be recognised by its token.
void PartialRecord::removeAllInUse()
{
    Registry &r = registry();
    // Held throughout, so markInUse and release on other threads wait until the registry is empty.
    const QMutexLocker lock(&r.mutex);
    for (const InUse &partial : std::as_const(r.partials)) {
        if (partial.keep)
            continue;
        NativeFs::Error error;
        NativeFs::removeAt(partial.folder->handle(), NativeFs::nativeName(partial.name), &error);
    }
    r.partials.clear();
}
