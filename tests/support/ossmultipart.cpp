/*
 * Keeps multipart uploads from their start until they are completed or dropped. An upload is
 * entered in a hash under a random ID, its parts are moved into numbered files in one folder, and
 * detach() turns chosen parts into the body of an object. Part files belong to this class until
 * detach() hands them over; those still held are deleted with it. open() has to come before the
 * first part, since it sets the folder.
 */
#include "ossmultipart.h"

#include "crc64ecma.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>

bool OssMultipartUploads::open(const QString &dir, QString *error)
{
    m_dir = dir;
    if (!QDir().mkpath(m_dir)) {
        *error = QStringLiteral("cannot make the folder %1").arg(dir);
        return false;
    }
    return true;
}

OssMultipartUploads::~OssMultipartUploads()
{
    // Detached uploads are no longer in the hash, so the files handed over stay.
    for (const MultipartUpload &upload : std::as_const(m_uploads)) {
        for (const UploadedPart &part : upload.parts)
            QFile::remove(part.path);
    }
}

const MultipartUpload &OssMultipartUploads::initiate(const QString &bucket, const QByteArray &key,
                                                     const QByteArray &contentType)
{
    QByteArray id;
    do {
        QByteArray raw(16, Qt::Uninitialized);
        // Four 32-bit numbers fill the 16 bytes, which give 32 hexadecimal digits.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 4);
        id = raw.toHex().toUpper();
    } while (m_uploads.contains(id));
    MultipartUpload upload;
    upload.id = id;
    upload.bucket = bucket;
    upload.key = key;
    upload.contentType = contentType;
    upload.initiated = QDateTime::currentDateTimeUtc();
    upload.sequence = ++m_uploadCounter;
    // The reference points into the hash and should not be kept across later changes to it.
    return *m_uploads.insert(id, upload);
}

MultipartUpload *OssMultipartUploads::find(const QString &bucket, const QByteArray &key,
                                           const QByteArray &uploadId)
{
    const auto it = m_uploads.find(uploadId);
    // An ID used with another bucket or key is treated like an unknown one.
    if (it == m_uploads.end() || it->bucket != bucket || it->key != key)
        return nullptr;
    return &*it;
}

const UploadedPart &OssMultipartUploads::storePart(MultipartUpload &upload, int number, const QString &file,
                                                   qint64 size, const QByteArray &md5, quint64 crc64)
{
    UploadedPart part;
    // A part sent again gets a new number, so its file never shares a path with the one it
    // replaces and the old file can be removed afterwards.
    part.path = m_dir + QStringLiteral("/part-") + QString::number(++m_fileCounter);
    // QFile::rename does not overwrite, so a file left under this name would make the move fail.
    QFile::remove(part.path);
    if (file.isEmpty() || !QFile::rename(file, part.path)) {
        QFile empty(part.path);
        if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qWarning("OssMultipartUploads: cannot write %s", qPrintable(part.path));
    }
    part.size = size;
    part.md5 = md5;
    part.crc64 = crc64;
    // Going through whole seconds drops the milliseconds.
    part.lastModified = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    if (const auto old = upload.parts.constFind(number); old != upload.parts.cend())
        QFile::remove(old->path);
    return *upload.parts.insert(number, part);
}

void OssMultipartUploads::remove(const QByteArray &uploadId)
{
    const auto it = m_uploads.find(uploadId);
    if (it == m_uploads.end())
        return;
    for (const UploadedPart &part : std::as_const(it->parts))
        QFile::remove(part.path);
    m_uploads.erase(it);
}

OssMultipartUploads::Assembled OssMultipartUploads::detach(const QByteArray &uploadId,
                                                           const QList<int> &partNumbers)
{
    Assembled result;
    const auto it = m_uploads.find(uploadId);
    if (it == m_uploads.end())
        return result;
    // Taken out of the hash first, so the upload can no longer be found while its parts are handed
    // out.
    MultipartUpload upload = std::move(*it);
    m_uploads.erase(it);
    // The CRC of the whole is folded from those of its parts, as the
    // service reports it, without reading the bytes again.
    QByteArray partMd5s;
    bool first = true;
    for (const int number : partNumbers) {
        // take() removes the part from the map, so what is left after the loop are the unlisted
        // ones. Numbers must be stored and listed once: a missing one would yield an empty part
        // without a path.
        const UploadedPart part = upload.parts.take(number);
        partMd5s += part.md5;
        // combine() needs the length of the second stretch. For parts of 100 and 50 bytes the
        // first CRC is taken as it is, then joined with the second and 50.
        result.crc64 = first ? part.crc64 : Crc64Ecma::combine(result.crc64, part.crc64, part.size);
        first = false;
        result.size += part.size;
        result.pieces.append({part.path, part.size});
    }
    for (const UploadedPart &part : std::as_const(upload.parts))
        QFile::remove(part.path);
    // The hash is over the raw digests, not the content: two parts give 32 bytes of input.
    result.md5 = QCryptographicHash::hash(partMd5s, QCryptographicHash::Md5);
    return result;
}

QList<const MultipartUpload *> OssMultipartUploads::uploadsOf(const QString &bucket) const
{
    QList<const MultipartUpload *> uploads;
    for (const MultipartUpload &upload : m_uploads) {
        if (upload.bucket == bucket)
            uploads.append(&upload);
    }
    std::sort(uploads.begin(), uploads.end(), [](const MultipartUpload *a, const MultipartUpload *b) {
        if (a->key != b->key)
            return a->key < b->key;
        return a->sequence < b->sequence;
    });
    return uploads;
}
