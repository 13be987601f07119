#pragma once

#include "fileidentity.h"
#include "nativefs.h"
#include "partialrecord.h"

#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class LocalFolder;

// What a download may find at its target when it lands: what the scan saw
// there.
struct TargetExpectation
{
    enum class Kind {
        absent,  // no file: one that appeared since is the user's, not to be replaced
        file,    // this version of a file: any other is not to be replaced
        unknown, // no scan to judge by: whatever is there is replaced
    };
    Kind kind = Kind::unknown;
    FileIdentity identity;

    static TargetExpectation absent() { return {Kind::absent, {}}; }
    static TargetExpectation file(const FileIdentity &identity) { return {Kind::file, identity}; }
    static TargetExpectation unknown() { return {Kind::unknown, {}}; }
};

// Where one download lands, below a task's held folder. Its folders are
// made one at a time through held handles, never through a link; the body
// goes to a partial file beside the target (see PartialRecord), which takes
// the target's place only once the body is whole and on disk, and only when
// the target is still what the scan saw. A file that appeared or changed
// since, or that its owner made read-only, is never replaced. A replaced
// file's mode and owner stay; a file with several names (hard links) is
// written in place, so that every name sees the new content.
class DownloadTarget
{
public:
    DownloadTarget(std::shared_ptr<const LocalFolder> root, QString relativePath, TargetExpectation expected,
                   PartialRecord record);
    // Removes the partial file unless it became the target, or unless it
    // is to be continued (see continueFrom), holds something and was not
    // cut short by a full disk.
    ~DownloadTarget();

    // Makes this a download that a later try or run may continue: open()
    // takes up the partial file that an earlier one left for this target
    // and this object version (key, etag), and one that ends unfinished
    // leaves its partial file on record for the next. Call before open().
    void continueFrom(const QString &key, const QString &etag);
    // The bytes open() found kept from before, which the body goes on after.
    qint64 keptBytes() const { return m_keptBytes; }
    // Reads the kept bytes in order, for their digests; leaves the partial
    // file's position after them. Blocks on the disk. Throws when they
    // cannot be read.
    void readKept(const std::function<void(const char *data, qint64 size)> &onPiece);
    // Drops the kept bytes: the body starts over from the object's first byte.
    void startOver();
    // Whatever happens next, the partial file is not to be continued (its
    // bytes were found wrong).
    void dropWhenDone() { m_continuable = false; }
    DownloadTarget(const DownloadTarget &) = delete;
    DownloadTarget &operator=(const DownloadTarget &) = delete;

    static QString changedText() { return QStringLiteral("本地文件在同步期间被修改"); }
    static QString readOnlyText() { return QStringLiteral("本地文件为只读"); }

    // Judges the target and opens the partial file the body is written to.
    // Throws with the reason when the download may not go ahead: a link or
    // a file on the way, a folder in the way, a target that is read-only or
    // changed since the scan.
    QIODevice *open();
    // The body is whole: puts it on disk and in the target's place, and
    // tells the identity of the file now there (defaults where it cannot
    // be read). Throws, leaving the target as it was, when it may not be
    // replaced now.
    FileIdentity commit();

    // The target's path, for messages.
    QString path() const;

private:
    // The target as it is now, checked against the expectation.
    std::optional<NativeFs::Status> judge() const;
    FileIdentity writeInPlace(const NativeFs::Status &target);
    void discard();
    // Adopts the partial file kept for this target and version, if any;
    // removes those kept for it from other versions.
    void takeUpKept();
    bool keepForLater();

    std::shared_ptr<const LocalFolder> m_root;
    QString m_relativePath;
    TargetExpectation m_expected;
    PartialRecord m_record;
    std::shared_ptr<const LocalFolder> m_folder; // the target's
    QString m_name;                              // the target's, in m_folder
    QString m_token;                             // of the partial file, once made
    NativeFs::Handle m_partial;
    std::unique_ptr<QIODevice> m_body;
    std::optional<PartialRecord::Kept> m_continue; // what a later try or run may continue
    bool m_continuable = false;
    bool m_diskFull = false; // a write of the body found no room
    qint64 m_keptBytes = 0;
    qint64 m_written = 0;
};
