#pragma once

#include "nativefs.h"
#include "utils/error.h"

#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A failed access below a task's folder, with what stood in the way.
class FileAccessError : public KelvaneError
{
public:
    FileAccessError(NativeFs::ErrorKind kind, const QString &text) : KelvaneError(text), m_kind(kind) {}
    NativeFs::ErrorKind kind() const { return m_kind; }

private:
    NativeFs::ErrorKind m_kind;
};

// A plain file below a held folder, open for reading, with the identity of
// exactly what was opened: whatever happens to its name meanwhile, reads go
// to this file.
struct LocalFile
{
    NativeFs::Handle handle;
    FileIdentity identity;

    // A QFile that owns the handle from now on, reading from its start;
    // path names it in the message when that fails.
    std::unique_ptr<QFile> intoQFile(const QString &path);
};

// A task's folder held open for a run. Every read and write below it goes
// through this handle, one name at a time or with the kernel's own
// confinement, and never follows a link: a sub-folder swapped for a link,
// at any moment, makes an access fail, never leave the folder. The folder
// itself is opened where the user pointed, through a link if need be.
//
// Relative paths use the platform's separator and have no empty, "." or
// ".." segments. Thread-safe: the calls only read the handle.
class LocalFolder : public std::enable_shared_from_this<LocalFolder>
{
public:
    // Throws FileAccessError (notFound when there is no folder at path).
    static std::shared_ptr<const LocalFolder> open(const QString &path);

    LocalFolder(const LocalFolder &) = delete;
    LocalFolder &operator=(const LocalFolder &) = delete;

    const QString &path() const { return m_path; }
    const NativeFs::Handle &handle() const { return m_handle; }
    // The path of an entry below, for messages.
    QString pathOf(const QString &relativePath) const;

    // A plain file to read. Throws FileAccessError: isLink when the file or
    // a folder on its way is a link.
    LocalFile openFile(const QString &relativePath) const;
    // The folder at relativePath (empty: this one again), made where it is
    // missing, one level at a time; a link or a file on the way refuses it.
    std::shared_ptr<const LocalFolder> makeFolders(const QString &relativePath) const;
    // Removes the plain file at relativePath, reached without following a
    // link; false when there is none or it cannot be removed.
    bool removeFile(const QString &relativePath) const;
    // What the single name in this folder is (a link as a link); nothing
    // when there is no such entry. Throws on other failures.
    std::optional<NativeFs::Status> status(const QString &name) const;
    // Whether anything at all (a file, a folder, a link) is at relativePath,
    // reached without following a link; false where that cannot be told.
    bool hasEntry(const QString &relativePath) const;

    // Whether the folder held is still the one at its path: false once it
    // was deleted, moved away or put in another one's place.
    bool isInPlace() const;
    static QString goneDuringRunText() { return QStringLiteral("本地文件夹在同步过程中被删除或移动"); }

    // Whether this folder's file system takes names that differ only in
    // case for one name. Asked of the file system itself: a name in the
    // folder looked up in another case, or a probe file made and removed.
    bool ignoresCase() const;

private:
    LocalFolder(QString path, NativeFs::Handle handle);
    // Calls act with the folder that the last name of a relative path
    // stands in (opened beneath this one) and that name; false when that
    // folder cannot be opened.
    bool atParentOf(const QString &relativePath,
                    const std::function<bool(const NativeFs::Handle &, const NativeFs::Name &)> &act) const;

    QString m_path;
    NativeFs::Handle m_handle;
};

// The text a user reads for a failure to write: a full disk says so.
QString writeFailureText(const NativeFs::Error &error);
