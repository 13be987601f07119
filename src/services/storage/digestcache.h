#pragma once

#include "services/files/fileidentity.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

// A file's digest as a scan found it, with the identity the file had then.
struct CachedDigest
{
    FileIdentity identity;
    qint64 recordedNs = 0; // when that identity was read, just before the file was
    QString md5;           // lower-case hexadecimal
    // The CRC-64 the service would give the content; nothing in an entry
    // recorded before it was kept, which makes the file be read again.
    std::optional<quint64> crc64;
};

// The digests of one task folder's files, kept between runs in a small
// SQLite database in the user's cache folder, so that a run reads only the
// files that changed since the last one. A cache is only ever a shortcut:
// whatever is missing, damaged, of another version or of another folder
// reads as empty, and every file is then hashed again. Its files are
// readable by their owner only: paths name what the user keeps.
//
// Loading and saving block on the disk; they belong on a worker thread.
class DigestCache
{
public:
    // A file changed within this time before its digest was recorded may
    // have changed again within the time stamp's resolution (two seconds on
    // FAT, one on ext4 with small inodes or a coarse clock), unseen: such an
    // entry is never trusted. The change that counts is the later of the
    // modification and the status change: editors that keep a file's time
    // set the first back, never the second.
    static constexpr qint64 kRacyWindowNs = 2'000'000'000;

    // The database of taskFolder inside cacheFolder.
    static QString fileFor(const QString &cacheFolder, const QString &taskFolder);

    // Removes from cacheFolder the databases of every folder but
    // keptFolders (those of deleted tasks, or of folders a task no longer
    // syncs), with the records of their partial downloads, and nothing else
    // that lies there. Returns how many went. A database still open
    // elsewhere may stay where the platform refuses to remove it; the next
    // call tries again. beforeRemoving, when given, sees each database
    // first and may keep it (false) for the next call.
    static int prune(const QString &cacheFolder, const QStringList &keptFolders,
                     const std::function<bool(const QString &cacheFile)> &beforeRemoving = {});

    static DigestCache load(const QString &cacheFile, const QString &taskFolder);
    // Whether a scan of taskFolder was recorded in cacheFile: the folder was
    // there before.
    static bool knowsFolder(const QString &cacheFile, const QString &taskFolder);

    // Records what one scan learnt: fresh entries replace those of their
    // paths, and the entries of gone paths are dropped. A file that cannot
    // be used as it is (damaged, another version) is started anew. Returns
    // false with the reason when nothing could be written.
    static bool save(const QString &cacheFile, const QString &taskFolder,
                     const QList<std::pair<QString, CachedDigest>> &fresh, const QStringList &gone,
                     QString *error = nullptr);
    // The same with the fresh entries handed out one at a time: fresh(record)
    // calls record(path, entry) for each, so that a scan of many thousand
    // files never lists them all at once. It may be called more than once.
    using Record = std::function<void(const QString &relativePath, const CachedDigest &entry)>;
    static bool saveEach(const QString &cacheFile, const QString &taskFolder,
                         const std::function<void(const Record &record)> &fresh, const QStringList &gone,
                         QString *error = nullptr);

    // The paths with an entry in cacheFile for which kept is false.
    static QStringList pathsBut(const QString &cacheFile, const QString &taskFolder,
                                const std::function<bool(const QString &relativePath)> &kept);

    // Drops the entries of paths: their digests proved wrong (the service
    // refused an upload sent with one), so those files are read again.
    static bool forget(const QString &cacheFile, const QString &taskFolder, const QStringList &paths,
                       QString *error = nullptr);

    // An entry holds for a file when the file still has the identity it had
    // when it was hashed, and it was hashed well after its last change.
    static bool isTrusted(const CachedDigest &entry, const FileIdentity &now);

    // The digests of the file at relativePath, when its entry holds for a
    // file of identity now and has them all; else null.
    const CachedDigest *trustedEntry(const QString &relativePath, const FileIdentity &now) const;

    const QHash<QString, CachedDigest> &entries() const { return m_entries; }
    // The cache was recorded for this folder (see knowsFolder).
    bool knowsFolder() const { return m_knowsFolder; }

private:
    QHash<QString, CachedDigest> m_entries;
    bool m_knowsFolder = false;
};

// The digests of one task folder as a scan looks them up: the entries of
// its cache database (see DigestCache) in one block of a few dozen bytes a
// file, found by a 64-bit hash of their paths, the digests as bytes. An
// entry is only ever trusted for the very file it was taken from (its
// volume, file number, size and times), so two paths that share a hash
// never lend each other a digest. Entries this cannot hold compactly (a
// file id of another form) are left out: their files are read again.
class DigestLookup
{
public:
    struct Digests
    {
        std::array<quint8, 16> md5;
        quint64 crc64 = 0;
    };

    // Blocks on the disk.
    static DigestLookup load(const QString &cacheFile, const QString &taskFolder);

    // The digests of the file at relativePath, when its entry holds for a
    // file of identity now (see DigestCache::isTrusted) and has them both.
    std::optional<Digests> trusted(const QString &relativePath, const FileIdentity &now) const;
    // How many entries are kept under relativePath's hash.
    qsizetype countOf(const QString &relativePath) const;
    qsizetype size() const { return qsizetype(m_entries.size()); }
    // The cache was recorded for this folder (see DigestCache::knowsFolder).
    bool knowsFolder() const { return m_knowsFolder; }

private:
    struct Entry
    {
        quint64 pathHash = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        qint64 recordedNs = 0;
        quint64 volume = 0;
        quint64 fileNumber = 0;
        quint64 crc64 = 0;
        std::array<quint8, 16> md5{};
        bool hasCrc = false;
    };
    static quint64 hashOf(const QString &relativePath);

    std::vector<Entry> m_entries; // by pathHash
    bool m_knowsFolder = false;
};
