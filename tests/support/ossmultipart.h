#pragma once

#include "ossobjectstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// One part as the local OSS server keeps it until its upload completes.
struct UploadedPart
{
    QString path;
    qint64 size = 0;
    QByteArray md5; // the 16 raw bytes
    quint64 crc64 = 0;
    QDateTime lastModified;

    QByteArray etag() const { return '"' + md5.toHex().toUpper() + '"'; }
};

// A multipart upload begun and neither completed nor aborted.
struct MultipartUpload
{
    QByteArray id; // 32 upper-case hexadecimal characters, as the service's
    QString bucket;
    QByteArray key;
    QByteArray contentType;
    QDateTime initiated;
    quint64 sequence = 0;          // orders uploads begun within the same millisecond
    QMap<int, UploadedPart> parts; // by part number
};

// The multipart uploads of the local OSS server: parts in files under one
// folder, the rest in memory, as long as the server runs.
class OssMultipartUploads
{
public:
    // Limits of the service.
    static constexpr int kMaxPartNumber = 10'000;
    static constexpr qint64 kMinPartSize = 100 * 1024; // every part but the last
    static constexpr qint64 kMaxPartSize = 5LL * 1024 * 1024 * 1024;

    bool open(const QString &dir, QString *error);
    ~OssMultipartUploads();

    const MultipartUpload &initiate(const QString &bucket, const QByteArray &key,
                                    const QByteArray &contentType);
    // The upload, when it exists and was begun for this object.
    MultipartUpload *find(const QString &bucket, const QByteArray &key, const QByteArray &uploadId);
    // Takes over the file (moved, not copied); a part sent again replaces the one before.
    const UploadedPart &storePart(MultipartUpload &upload, int number, const QString &file, qint64 size,
                                  const QByteArray &md5, quint64 crc64);
    // Forgets the upload and removes its parts.
    void remove(const QByteArray &uploadId);

    // What completing an upload makes: the parts named, end to end. Their
    // files become the object's body as they are; parts left out of the
    // list are removed.
    struct Assembled
    {
        qint64 size = 0;
        QByteArray md5; // of the parts' binary MD5s one after another: the ETag's hexadecimal
        quint64 crc64 = 0;
        QList<BodyPiece> pieces; // in the object's order
    };
    // Forgets the upload; its listed parts' files now belong to the result.
    Assembled detach(const QByteArray &uploadId, const QList<int> &partNumbers);

    // The uploads of a bucket in the order ListMultipartUploads gives them:
    // by key, then by when they began.
    QList<const MultipartUpload *> uploadsOf(const QString &bucket) const;

private:
    QString m_dir;
    quint64 m_fileCounter = 0;
    quint64 m_uploadCounter = 0;
    QHash<QByteArray, MultipartUpload> m_uploads;
};
