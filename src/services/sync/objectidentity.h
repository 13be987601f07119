#pragma once

#include "services/oss/ossxml.h"
#include "services/sync/syncbaseline.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Whether a local file holds what an object holds. An ETag made by one
// PutObject is the MD5 of the content and compares with the file's MD5.
// Any other (an object uploaded in parts, or appended to) says nothing of
// the content; the object's CRC-64 does, read once with a HEAD and kept in
// the task folder's cache database by (key, ETag), so that later runs need
// no request while the ETag stays. An object with neither (older than the
// service's CRC-64) equals a file only when both are still as a run of
// ours left them in agreement (the baseline).
//
// A run's passes only read it; the HEADs before them fill it in.
class ObjectIdentity
{
public:
    // What is known of one version of an object's content.
    struct KnownDigest
    {
        QString etag;
        std::optional<quint64> crc64; // nothing: the object has none

        friend bool operator==(const KnownDigest &, const KnownDigest &) = default;
    };

    // Knows nothing but what MD5 ETags tell.
    ObjectIdentity() = default;
    // known: by relative key, as load() read them; baseline: by local
    // relative path; fileCrcs and identities: the scan's, by local
    // relative path.
    ObjectIdentity(QHash<QString, KnownDigest> known, QHash<QString, BaselineEntry> baseline,
                   QHash<QString, quint64> fileCrcs, QHash<QString, FileIdentity> identities = {});

    // Nothing short of a HEAD of the object tells whether the file equals it.
    bool needsHead(const QString &relativePath, const QString &relativeKey, const QString &md5,
                   const OssObject &object) const;
    // What a HEAD or a download told of the object's version etag.
    void learn(const QString &relativeKey, const QString &etag, std::optional<quint64> crc64);
    // The HEAD of the object failed: this run cannot tell, and leaves the path.
    void fail(const QString &relativeKey, const QString &reason) { m_failures.insert(relativeKey, reason); }
    std::optional<QString> failure(const QString &relativeKey) const;

    bool equal(const QString &relativePath, const QString &relativeKey, const QString &md5,
               const OssObject &object) const;
    // The CRC-64 of this version of the object is known (so a comparison
    // that found them different is sure of it).
    bool knowsCrc(const QString &relativeKey, const QString &etag) const;

    // The baseline already records entry for the file: nothing to write.
    bool recorded(const QString &relativePath, const BaselineEntry &entry) const
    {
        const auto known = m_baseline.constFind(relativePath);
        return known != m_baseline.cend() && *known == entry;
    }

    // The CRC-64 the scan found for the file, when it found one.
    std::optional<quint64> fileCrc(const QString &relativePath) const;

    // What this run learned, for save().
    const QHash<QString, KnownDigest> &learned() const { return m_learned; }

    // Kept between runs in the task folder's cache database, for one remote
    // (see SyncBaseline::remoteOf). Missing, damaged or of another version
    // reads as empty. Both block on the disk.
    static QHash<QString, KnownDigest> load(const QString &cacheFile, const QString &taskFolder,
                                            const QString &remote);
    // Records learned over what was kept of their keys, and forgets gone
    // keys (objects no longer listed).
    static bool save(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                     const QHash<QString, KnownDigest> &learned, const QStringList &gone = {},
                     QString *error = nullptr);

private:
    std::optional<KnownDigest> known(const QString &relativeKey, const QString &etag) const;
    bool agreedBefore(const QString &relativePath, const QString &md5, const OssObject &object) const;
    bool sizesDiffer(const QString &relativePath, const OssObject &object) const;

    QHash<QString, KnownDigest> m_known;
    QHash<QString, KnownDigest> m_learned;
    QHash<QString, BaselineEntry> m_baseline;
    QHash<QString, quint64> m_fileCrcs;
    QHash<QString, FileIdentity> m_identities;
    QHash<QString, QString> m_failures;
};
