#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// A file holding bytes of an object's body, end to end with the others.
struct BodyPiece
{
    QString path;
    qint64 size = 0;
};

// One object of the local OSS server: its body lives in files, one for an
// object written at once, its parts for a completed multipart upload (the
// service joins nothing either: copying a large object at completion would
// cost the client time the real service never charges).
struct StoredObject
{
    QList<BodyPiece> pieces;
    qint64 size = 0;
    QByteArray md5; // the 16 raw bytes
    quint64 crc64 = 0;
    QByteArray contentType;
    QByteArray contentEncoding; // as stored with it; empty when none
    QDateTime lastModified;
    int parts = 0; // 0: written by one PUT; otherwise the part count of a multipart upload
    // Made by appending: the ETag has the MD5's form but is not the MD5 of
    // the content.
    bool appendable = false;
    // Older than the service's CRC-64: answers about it carry none.
    bool withoutCrc64 = false;

    QByteArray etag() const; // as OSS writes it, with the quotes
    QByteArray type() const; // Normal, Multipart or Appendable
};

// The buckets and objects of the local OSS server: bodies in files under
// one folder, everything else in memory. Keys are UTF-8 bytes, kept in
// byte order as OSS lists them.
class OssObjectStore
{
public:
    bool open(const QString &dir, QString *error);
    QString spoolDir() const { return m_spoolDir; }

    void addBucket(const QString &bucket) { m_buckets.insert(bucket, {}); }
    bool hasBucket(const QString &bucket) const { return m_buckets.contains(bucket); }

    // Takes over the file (it is moved, not copied); a missing file makes an empty object.
    void store(const QString &bucket, const QByteArray &key, const QString &file, const StoredObject &meta);
    // Takes over the pieces where they are, as the body in their order.
    void storePieces(const QString &bucket, const QByteArray &key, const QList<BodyPiece> &pieces,
                     const StoredObject &meta);
    // The whole body, read from its pieces; nullopt when one cannot be read.
    static std::optional<QByteArray> readBody(const StoredObject &object);
    void seed(const QString &bucket, const QByteArray &key, const QByteArray &data);
    const StoredObject *find(const QString &bucket, const QByteArray &key) const;
    StoredObject *find(const QString &bucket, const QByteArray &key);
    void remove(const QString &bucket, const QByteArray &key);
    QStringList keys(const QString &bucket) const;

    // One page of ListObjects: keys after the marker that start with the
    // prefix, those holding the delimiter after it rolled up into common
    // prefixes, at most maxKeys entries of both together.
    struct Page
    {
        QList<QPair<QByteArray, StoredObject>> contents;
        QList<QByteArray> commonPrefixes;
        bool truncated = false;
        QByteArray nextMarker;
    };
    Page list(const QString &bucket, const QByteArray &prefix, const QByteArray &marker,
              const QByteArray &delimiter, int maxKeys) const;

private:
    void put(const QString &bucket, const QByteArray &key, StoredObject object);
    QString newObjectPath() { return m_objectsDir + QLatin1Char('/') + QString::number(++m_fileCounter); }

    QString m_objectsDir;
    QString m_spoolDir;
    quint64 m_fileCounter = 0;
    QHash<QString, QMap<QByteArray, StoredObject>> m_buckets; // QByteArray orders by bytes
};
