#pragma once

#include "services/files/fileidentity.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

// What a file and its object held the last time a run left them in
// agreement: after a transfer, or a skip of the two as equal.
struct BaselineEntry
{
    QString md5;           // of the file's content, lower-case hexadecimal
    FileIdentity identity; // of that version of the file; defaults when not known
    QString etag;          // of the object, as listed: lower case, no quotes

    friend bool operator==(const BaselineEntry &, const BaselineEntry &) = default;
};

// The baseline of a task folder with one bucket prefix, by local relative
// path: what lets a two-way run tell which side changed since the last run,
// and so which way to copy. One folder may be synced with several buckets,
// so each remote has its own baseline: another's would take a file sent to
// one bucket for a change the other lacks.
// Kept in a table of its own in the folder's cache database (see
// CacheDatabase). Unlike the digests it is not a mere shortcut: without it
// every path whose two sides differ is a conflict, and both versions are
// kept. So a baseline that is missing, damaged, of another version or of
// another folder reads as empty, never as wrong.
//
// Loading and saving block on the disk; they belong on a worker thread.
class SyncBaseline
{
public:
    // What names a bucket prefix as the other side of a baseline.
    static QString remoteOf(const QString &endpoint, const QString &bucketName, const QString &prefix);

    // share, when given, sees each entry as it is read, with its path, and
    // may replace their texts and identity with equal ones held elsewhere
    // (see shareWith): the copies read go at once, not after the whole
    // baseline is in memory.
    using Share = std::function<void(QString &relativePath, BaselineEntry &entry)>;
    static SyncBaseline load(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                             const Share &share = {});
    // Records agreed entries over those of their paths and drops the
    // entries of gone paths, for remote only. Returns false with the reason
    // when nothing could be written.
    static bool save(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                     const QList<std::pair<QString, BaselineEntry>> &agreed, const QStringList &gone,
                     QString *error = nullptr);

    const QHash<QString, BaselineEntry> &entries() const { return m_entries; }
    // Lets share replace each entry's texts and identity with equal ones
    // held elsewhere, so that both hold one copy: a run keeps the baseline,
    // the scan and the listing at once, and most of them are equal.
    template <typename Share> void shareWith(Share share)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            share(it.key(), it.value());
    }

    // Where the version that lost a conflict at relativePath is kept: the
    // same folder, "<name> (冲突副本 <yyyyMMdd-HHmmss>)<.ext>", the extension
    // being what follows the name's last dot (none for ".profile"). A name
    // that would pass kMaxNameBytes of UTF-8 is shortened at the end of its
    // stem; the extension stays.
    static QString conflictCopyPath(const QString &relativePath, const QDateTime &when);
    // The first of those names, from when on a second later each time,
    // that isTaken does not claim.
    static QString freeConflictCopyPath(const QString &relativePath, const QDateTime &when,
                                        const std::function<bool(const QString &)> &isTaken);
    // The longest file name the file systems take: 255 bytes (ext4) or 255
    // UTF-16 units (NTFS), which 255 bytes of UTF-8 never pass.
    static constexpr qsizetype kMaxNameBytes = 255;

private:
    QHash<QString, BaselineEntry> m_entries;
};
