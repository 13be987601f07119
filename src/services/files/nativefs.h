#pragma once

#include "fileidentity.h"

#include <QString>
#include <QtGlobal>
#include <filesystem>
#include <functional>
#include <optional>

// The few file system calls through which every access below a task's
// folder goes, in the platform's own terms: POSIX's *at() calls with
// O_NOFOLLOW (and openat2 beneath a folder where the kernel has it) here,
// handle-relative NtCreateFile and SetFileInformationByHandle on Windows.
// Each takes a held folder handle and a name below it and never follows a
// link, so nothing that is renamed, swapped or linked meanwhile can lead a
// read or a write out of the folder. Nothing outside this file knows which
// platform it runs on.
namespace NativeFs {

#ifdef Q_OS_WIN
using RawHandle = void *; // HANDLE
#else
using RawHandle = int; // file descriptor
#endif

// One entry name, or a relative path of several joined with the
// platform's separator, in the platform's own encoding: bytes on POSIX,
// UTF-16 on Windows. Names that are not valid text stay usable this way.
using Name = std::filesystem::path::string_type;

// An open file or folder; closed when it goes. Move-only.
class Handle
{
public:
    Handle() = default;
    explicit Handle(RawHandle raw) : m_raw(raw) {}
    ~Handle() { reset(); }
    Handle(Handle &&other) noexcept : m_raw(other.release()) {}
    Handle &operator=(Handle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_raw = other.release();
        }
        return *this;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    bool isValid() const;
    RawHandle raw() const { return m_raw; }
    RawHandle release()
    {
        const RawHandle raw = m_raw;
        m_raw = invalidRaw();
        return raw;
    }
    void reset();
    static RawHandle invalidRaw();

private:
    RawHandle m_raw = invalidRaw();
};

enum class ErrorKind {
    none,
    notFound,     // no such entry (or a folder on the way is missing)
    isLink,       // a symbolic link or junction stands where a file or folder was wanted
    notFolder,    // a file stands where a folder was wanted
    isFolder,     // a folder stands where a file was wanted
    notPlainFile, // a pipe, socket or device stands where a file was wanted
    exists,       // the name is taken
    noSpace,      // the disk (or the user's quota on it) is full
    busy,         // another program holds the file open without sharing it, or has locked the part read
    accessDenied,
    other,
};

// Why a call failed: its kind and the system's own words for it.
struct Error
{
    ErrorKind kind = ErrorKind::none;
    QString text;
};

enum class EntryKind { file, folder, link, other };

// What a file or folder is, read from it without following a link.
struct Status
{
    EntryKind kind = EntryKind::other;
    FileIdentity identity;
    quint64 links = 1;     // names the file has (hard links)
    bool readOnly = false; // its owner has made it read-only
    // What a replacement carries over: permission bits and owner on POSIX,
    // attributes on Windows.
    quint32 mode = 0;
    quint32 owner = 0;
    quint32 group = 0;
};

// What an open beneath a folder is for.
enum class OpenFor {
    reading,        // a plain file, to read
    folder,         // a folder, to list or to hold
    writingInPlace, // a plain file that exists, to overwrite
    continuing,     // a plain file that exists, to read what it holds and write on after it
};

// The folder at path, following a link at path itself and above it: the
// task's folder is where the user pointed, even through a link.
Handle openFolderPath(const QString &path, Error *error);

// The entry at relative (no empty, "." or ".." segments) beneath folder.
// Fails with isLink when any part of the way is a link, whatever it points
// at; never resolves to anything outside folder.
Handle openBeneath(const Handle &folder, const Name &relative, OpenFor what, Error *error);

// Whether openBeneath may use the kernel's own confinement (openat2 on
// Linux 5.6 and later); without it, opens go one name at a time, as they do
// on older kernels and other systems. On by default; tests take both ways.
void setKernelConfinement(bool enabled);

// What the open handle is.
std::optional<Status> statusOf(const Handle &handle, Error *error);
// What the single name in folder is; a link is reported as a link. Nothing,
// with notFound, when there is no such entry.
std::optional<Status> statusAt(const Handle &folder, const Name &name, Error *error);

// A new folder in folder; fails with exists when the name is taken (by
// anything, a link included).
bool makeFolderAt(const Handle &folder, const Name &name, Error *error);
// A new, empty file in folder, open for writing, with the permissions new
// files get; fails with exists when the name is taken (by anything, a link
// included).
Handle createFileAt(const Handle &folder, const Name &name, Error *error);
// Renames within folder in one step. With replace, an entry at to is
// replaced (never written through, even when it is a link); without it the
// rename fails with exists when to is taken.
bool renameAt(const Handle &folder, const Name &from, const Name &to, bool replace, Error *error);
bool removeAt(const Handle &folder, const Name &name, Error *error);

// Calls onEntry for each entry of folder, in no particular order, until it
// returns false. The kind is that of the entry itself, links not followed.
bool listFolder(const Handle &folder, const std::function<bool(const Name &, EntryKind)> &onEntry,
                Error *error);

// An entry as a listing with details gives it: its kind, whether the
// system's file browsers leave it out (a name that begins with a dot on
// POSIX, the hidden attribute on Windows) and, with its status, the size
// and modification time of the entry itself, a link's own included.
// hasStatus is false when the entry went, or could not be read, between
// the listing and the look at it, and may be when it was not asked for.
struct ListedEntry
{
    Name name;
    EntryKind kind = EntryKind::other;
    bool hidden = false;
    bool hasStatus = false;
    qint64 size = 0;
    qint64 modifiedNs = 0; // since 1970-01-01 UTC
};

// As listFolder, with each entry's details. Where the listing alone does
// not carry the status (POSIX), withStatus asks each entry for it.
bool listFolderDetails(const Handle &folder, bool withStatus,
                       const std::function<bool(const ListedEntry &)> &onEntry, Error *error);

// Whether the link called name in folder leads to a folder: the one call
// that follows a link, and only to tell what it points at, never to open
// or list anything there.
bool linkLeadsToFolder(const Handle &folder, const Name &name);

// Writes all of data at the file's position; false when any of it could
// not be written.
bool writeAll(const Handle &file, const char *data, qint64 size, Error *error);
// Reads up to size bytes at the file's position: how many (0 at its end),
// or -1.
qint64 readSome(const Handle &file, char *data, qint64 size, Error *error);

// Reads up to size bytes at offset, wherever the file's position is (it
// may move on Windows): how many (0 at or past its end), or -1. Readers on
// several threads may share the handle.
qint64 readAt(const Handle &file, qint64 offset, char *data, qint64 size, Error *error);

// Puts the file's content on disk.
bool syncToDisk(const Handle &file, Error *error);
// Gives the open file what a replaced one had (see Status::mode); an owner
// this process may not give is left as it is.
bool carryOver(const Handle &file, const Status &from, Error *error);
// Cuts or extends the open file to size.
bool resize(const Handle &file, qint64 size, Error *error);
// Moves the open file's position, where the next read or write happens.
bool seekTo(const Handle &file, qint64 offset, Error *error);

// A descriptor of the C runtime that takes over the handle, for QFile.
int toDescriptor(Handle handle, bool forWriting);

// A name as text for messages and maps; nothing when it is not valid text
// in the platform's encoding (bytes that are not UTF-8, lone surrogates),
// since such a name could not come back from its text.
std::optional<QString> nameText(const Name &name);
// The same name shown with the bytes it cannot decode replaced.
QString displayText(const Name &name);
// The platform's form of a name or relative path in text (the platform's
// separator between segments).
Name nativeName(const QString &text);
// The platform's separator in a Name.
Name::value_type separator();
// Whether the platform reads names that differ only in case as one name,
// as Windows does: rules the user writes about names follow it. (One
// folder's file system may still differ; LocalFolder::ignoresCase asks it.)
bool namesIgnoreCase();

// Limits a file or folder of the program's own (preferences, caches) to
// its owner. On Windows these lie in the user's profile, whose access list
// admits the user alone already, so there is nothing to do.
bool restrictToOwner(const QString &path, bool isFolder);
// Makes the folder when it is missing, open to its owner only (the folders
// above it as the system makes them), and restricts it when it exists.
bool makePrivateFolder(const QString &path);

} // namespace NativeFs
