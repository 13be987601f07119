/*
 * Stores the objects of each bucket, with bodies as files and the metadata in sorted maps. New
 * objects, whether from a spooled file, from finished parts or from seed(), pass through put(),
 * which deletes the files of the object they replace. Lookups return pointers into the maps, which
 * an overwrite or removal of that object makes stale or changes. open() must run before anything
 * is stored, because it sets the folder that new paths are built from.
 */
#include "ossobjectstore.h"

#include "crc64ecma.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QByteArray StoredObject::etag() const
{
    if (appendable) {
        // Of the same form as an MD5, derived from the content but not its MD5.
        const QByteArray tag =
            QCryptographicHash::hash(md5 + "appended", QCryptographicHash::Md5).toHex().toUpper();
        return '"' + tag + '"';
    }
    QByteArray tag = md5.toHex().toUpper();
    // An object of three parts gets its digest followed by "-3", which tells it from one written
    // at once.
    if (parts > 0)
        tag += '-' + QByteArray::number(parts);
    return '"' + tag + '"';
}

QByteArray StoredObject::type() const
{
    return appendable ? "Appendable" : parts > 0 ? "Multipart" : "Normal";
}

bool OssObjectStore::open(const QString &dir, QString *error)
{
    m_objectsDir = dir + QStringLiteral("/objects");
    m_spoolDir = dir + QStringLiteral("/spool");
    if (!QDir().mkpath(m_objectsDir) || !QDir().mkpath(m_spoolDir)) {
        *error = QStringLiteral("cannot make folders in %1").arg(dir);
        return false;
    }
    return true;
}

// Makes a one-piece object: the file is moved to a fresh numbered path and the rest is copied from
// meta. The caller's object.size is kept as given; just the piece's size is measured.
void OssObjectStore::store(const QString &bucket, const QByteArray &key, const QString &file,
                           const StoredObject &meta)
{
    StoredObject object = meta;
    const QString path = newObjectPath();
    QFile::remove(path); // a data folder given by the caller may hold files of an earlier run
    // A request without a body has no file, and its object still needs one that readers can open.
    if (file.isEmpty() || !QFile::rename(file, path)) {
        QFile empty(path);
        if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qWarning("OssObjectStore: cannot write %s", qPrintable(path));
    }
    // Measured after the move, so the piece's size is that of the file in place.
    object.pieces = {{path, QFileInfo(path).size()}};
    put(bucket, key, std::move(object));
}

void OssObjectStore::storePieces(const QString &bucket, const QByteArray &key, const QList<BodyPiece> &pieces,
                                 const StoredObject &meta)
{
    StoredObject object = meta;
    object.pieces = pieces;
    put(bucket, key, std::move(object));
}

void OssObjectStore::put(const QString &bucket, const QByteArray &key, StoredObject object)
{
    // A time set by the caller is kept; otherwise the object gets the present time in whole
    // seconds.
    if (!object.lastModified.isValid())
        object.lastModified = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    // Creates the bucket when it does not exist yet; callers that must refuse unknown buckets have
    // to ask hasBucket() first.
    auto &objects = m_buckets[bucket];
    if (const auto old = objects.constFind(key); old != objects.cend()) {
        // The new pieces must not share a path with the old ones, or this would delete the body
        // just stored.
        for (const BodyPiece &piece : old->pieces)
            QFile::remove(piece.path); // a download in progress keeps reading the piece it has open
    }
    objects.insert(key, std::move(object));
}

std::optional<QByteArray> OssObjectStore::readBody(const StoredObject &object)
{
    QByteArray body;
    for (const BodyPiece &piece : object.pieces) {
        QFile file(piece.path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // Pieces are joined in list order, and the whole body is held in memory.
        body += file.readAll();
    }
    return body;
}

void OssObjectStore::seed(const QString &bucket, const QByteArray &key, const QByteArray &data)
{
    // This uses up one number and store() takes the next, so with 7 the source is "7.seed" and the
    // target "8".
    const QString file = newObjectPath() + QStringLiteral(".seed");
    QFile out(file);
    // A test cannot go on without its data, so qFatal ends the program here.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size())
        qFatal("OssObjectStore: cannot write %s", qPrintable(file));
    // Closing writes out what is still buffered, so that store() moves and measures the full file.
    out.close();
    StoredObject meta;
    meta.size = data.size();
    meta.md5 = QCryptographicHash::hash(data, QCryptographicHash::Md5);
    Crc64Ecma crc;
    crc.addData(data.constData(), data.size());
    meta.crc64 = crc.result();
    meta.contentType = "application/octet-stream";
    store(bucket, key, file, meta);
}

const StoredObject *OssObjectStore::find(const QString &bucket, const QByteArray &key) const
{
    const auto b = m_buckets.constFind(bucket);
    if (b == m_buckets.cend())
        return nullptr;
    const auto it = b->constFind(key);
    return it == b->cend() ? nullptr : &*it;
}

// Lets the caller change the metadata in place. Unknown buckets and unknown keys both give
// nullptr.
StoredObject *OssObjectStore::find(const QString &bucket, const QByteArray &key)
{
    const auto b = m_buckets.find(bucket);
    if (b == m_buckets.end())
        return nullptr;
    const auto it = b->find(key);
    return it == b->end() ? nullptr : &*it;
}

void OssObjectStore::remove(const QString &bucket, const QByteArray &key)
{
    const auto b = m_buckets.find(bucket);
    if (b == m_buckets.end())
        return;
    if (const auto it = b->find(key); it != b->end()) {
        // The files go before the entry, which holds their paths. Removing a key that does not
        // exist does nothing.
        for (const BodyPiece &piece : std::as_const(it->pieces))
            QFile::remove(piece.path);
        b->erase(it);
    }
}

QStringList OssObjectStore::keys(const QString &bucket) const
{
    QStringList result;
    const auto b = m_buckets.constFind(bucket);
    if (b == m_buckets.cend())
        return result;
    for (auto it = b->cbegin(); it != b->cend(); ++it)
        result.append(QString::fromUtf8(it.key()));
    return result;
}

// Walks the keys in byte order from the marker on. Keys that share a common prefix lie next to
// each other, so comparing with the last one added is enough to list it once.
OssObjectStore::Page OssObjectStore::list(const QString &bucket, const QByteArray &prefix,
                                          const QByteArray &marker, const QByteArray &delimiter,
                                          int maxKeys) const
{
    Page page;
    const auto b = m_buckets.constFind(bucket);
    if (b == m_buckets.cend())
        return page;
    const QMap<QByteArray, StoredObject> &objects = *b;
    auto it = objects.lowerBound(prefix);
    // A marker before the prefix would start the walk too early, so lowerBound stands. Otherwise
    // upperBound starts after the marker, which was already listed.
    if (!marker.isEmpty() && marker >= prefix)
        it = objects.upperBound(marker);
    QByteArray lastEntry;
    for (; it != objects.cend() && it.key().startsWith(prefix); ++it) {
        QByteArray entry = it.key();
        bool rolledUp = false;
        if (!delimiter.isEmpty()) {
            // The search starts behind the prefix, so delimiters within it do not count. With
            // prefix "a/" and delimiter "/", the key "a/b/c" has its match at 3 and becomes the
            // entry "a/b/".
            if (const qsizetype at = entry.indexOf(delimiter, prefix.size()); at >= 0) {
                entry = entry.left(at + delimiter.size());
                rolledUp = true;
                // The marker may be a common prefix handed out as NextMarker.
                if ((!marker.isEmpty() && entry <= marker) ||
                    (!page.commonPrefixes.isEmpty() && page.commonPrefixes.last() == entry))
                    continue;
            }
        }
        // Tested before adding, so a page is marked truncated just when a further entry exists:
        // with maxKeys 2, two entries leave it false and a third sets it. A common prefix counts
        // as one entry, however many keys it covers.
        if (page.contents.size() + page.commonPrefixes.size() >= maxKeys) {
            page.truncated = true;
            page.nextMarker = lastEntry;
            break;
        }
        if (rolledUp)
            page.commonPrefixes.append(entry);
        else
            page.contents.append({entry, *it});
        // Becomes the marker of the next page, which goes on strictly after it.
        lastEntry = entry;
    }
    return page;
}
