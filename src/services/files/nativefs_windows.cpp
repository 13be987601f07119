/*
 * Opens, inspects, lists, changes and transfers files and folders on Windows, working from a held
 * folder handle and names checked as plain. openFolderPath turns a full path into the first
 * handle; openBeneath, statusAt, renameAt and the other folder operations then reach entries
 * through openRelative, whose NTSTATUS results become an ErrorKind and a system message. Reading,
 * writing, seeking and resizing act on a handle that an earlier open returned, and share that
 * handle's file position. Failures come back as false, -1, an empty optional or an invalid Handle,
 * with the reason in the optional Error.
 */
#include "nativefs.h"

#include <QDir>
#include <QString>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <vector>
#include <windows.h>
#include <winternl.h>

// Handle-relative opens go through NtCreateFile (RootDirectory in the object
// attributes), each name on its own and with FILE_OPEN_REPARSE_POINT, so a
// symbolic link or junction is opened as itself and refused rather than
// followed. Renames and removals act on a handle of the entry opened that
// way, a rename to a bare name staying in the entry's own folder.

namespace NativeFs {

namespace {

// The codes have their top bit set, so the cast turns them into the negative values of the signed
// NTSTATUS type. They are constexpr because kindOfStatus uses them as case labels.
constexpr NTSTATUS kObjectNameNotFound = NTSTATUS(0xC0000034L);
constexpr NTSTATUS kObjectPathNotFound = NTSTATUS(0xC000003AL);
constexpr NTSTATUS kObjectNameCollision = NTSTATUS(0xC0000035L);
constexpr NTSTATUS kNotADirectory = NTSTATUS(0xC0000103L);
constexpr NTSTATUS kFileIsADirectory = NTSTATUS(0xC00000BAL);
constexpr NTSTATUS kDiskFull = NTSTATUS(0xC000007FL);
constexpr NTSTATUS kAccessDenied = NTSTATUS(0xC0000022L);

#ifndef FILE_OPEN
// FILE_OPEN and FILE_CREATE are dispositions, while the macros after them are option bits. The two
// sets overlap in value (FILE_OPEN and FILE_DIRECTORY_FILE are both 1), so swapping the
// disposition and options arguments of openRelative would compile without complaint.
#define FILE_OPEN 0x00000001
#endif
#ifndef FILE_CREATE
#define FILE_CREATE 0x00000002
#endif
#ifndef FILE_DIRECTORY_FILE
#define FILE_DIRECTORY_FILE 0x00000001
#endif
#ifndef FILE_NON_DIRECTORY_FILE
#define FILE_NON_DIRECTORY_FILE 0x00000040
#endif
#ifndef FILE_SYNCHRONOUS_IO_NONALERT
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#endif
#ifndef FILE_OPEN_REPARSE_POINT
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif
#ifndef FILE_OPEN_FOR_BACKUP_INTENT
#define FILE_OPEN_FOR_BACKUP_INTENT 0x00004000
#endif

// Serves both the Win32 calls and, through kindOfStatus, the native ones. A file held by another
// program ends up as busy, apart from accessDenied, so callers can tell the two cases apart.
ErrorKind kindOfWin32(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ErrorKind::notFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return ErrorKind::exists;
    case ERROR_DIRECTORY:
        return ErrorKind::notFolder;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ErrorKind::noSpace;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return ErrorKind::busy;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return ErrorKind::accessDenied;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
        return ErrorKind::isLink;
    default:
        return ErrorKind::other;
    }
}

// The direct cases keep distinctions that the translation to Win32 loses: kFileIsADirectory would
// turn into ERROR_ACCESS_DENIED and be reported as accessDenied instead of isFolder. Other codes
// take the translation, so a sharing violation comes out of kindOfWin32 as busy.
ErrorKind kindOfStatus(NTSTATUS status)
{
    switch (status) {
    case kObjectNameNotFound:
    case kObjectPathNotFound:
        return ErrorKind::notFound;
    case kObjectNameCollision:
        return ErrorKind::exists;
    case kNotADirectory:
        return ErrorKind::notFolder;
    case kFileIsADirectory:
        return ErrorKind::isFolder;
    case kDiskFull:
        return ErrorKind::noSpace;
    case kAccessDenied:
        return ErrorKind::accessDenied;
    default:
        return kindOfWin32(RtlNtStatusToDosError(status));
    }
}

// The path in the form that is not held to the old limit of 260
// characters (MAX_PATH), whatever the system's long-path setting: "\\?\"
// before a drive's path, "\\?\UNC\" for a share's. Everything below the
// task's folder is opened relative to a held handle, a name at a time, so
// this is the one full path the program hands to the system. Such a path
// is taken as it is, so it is made absolute and clean first.
QString longPathForm(const QString &path)
{
    const QString given = QDir::toNativeSeparators(path);
    // A path already in one of these forms is passed on untouched; cleaning it or putting a second
    // prefix before it would change what it names.
    if (given.startsWith(QLatin1String("\\\\?\\")) || given.startsWith(QLatin1String("\\\\.\\")))
        return given;
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
    // A share's two leading backslashes are replaced, not kept: "//srv/share/x" becomes
    // "\\srv\share\x", mid(2) leaves "srv\share\x", and the result is "\\?\UNC\srv\share\x".
    if (native.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + native.mid(2);
    // For a drive, "C:/data/../in" is cleaned to "C:\in" and becomes "\\?\C:\in". The cleaning has
    // to come first, because behind the prefix the system no longer resolves ".." or turns '/'
    // round.
    if (native.size() >= 3 && native.at(1) == QLatin1Char(':') && native.at(2) == QLatin1Char('\\'))
        return QStringLiteral("\\\\?\\") + native;
    return native;
}

QString systemText(DWORD code)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buffer, hence the cast of a pointer to the pointer. The text ends in a line break, which
    // trimmed() removes. If there is no message, buffer stays null, which LocalFree accepts, and
    // the number is shown instead.
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed()
                          : QStringLiteral("Error %1").arg(code);
    LocalFree(buffer);
    return text;
}

bool failWin32(Error *error, DWORD code, std::optional<ErrorKind> kind = std::nullopt)
{
    if (error)
        *error = {kind.value_or(kindOfWin32(code)), systemText(code)};
    return false;
}

// The kind is taken from the status itself and the text from its Win32 translation, so the wording
// can be less exact than the kind. Code that decides what to do should look at the kind.
bool failStatus(Error *error, NTSTATUS status)
{
    if (error)
        *error = {kindOfStatus(status), systemText(RtlNtStatusToDosError(status))};
    return false;
}

bool failWith(Error *error, ErrorKind kind, const QString &text)
{
    if (error)
        *error = {kind, text};
    return false;
}

bool isNameSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Empty segments are kept, not skipped: "a\b" gives "a" and "b", but "a//b" gives an empty name in
// the middle, and an empty path gives one empty name. isPlainName then refuses these, so a
// malformed path fails instead of being quietly repaired.
std::vector<Name> segmentsOf(const Name &relative)
{
    std::vector<Name> segments(1);
    for (const wchar_t c : relative) {
        if (isNameSeparator(c))
            segments.emplace_back();
        else
            segments.back().push_back(c);
    }
    return segments;
}

// A name of one entry: never "", "." or "..", no separator, no stream, and
// no NUL, at which the name would end for much of the system ("..\0").
bool isPlainName(const Name &name)
{
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == Name::npos &&
           name.find(L'\0') == Name::npos;
}

// The link kinds that lead elsewhere. Other reparse points (cloud files,
// deduplicated files) are files in their own right.
bool isLinkTag(DWORD tag)
{
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// Windows counts 100 ns steps from 1601. A value of 116444736000000000 gives 0, the start of 1970,
// and one step more gives 100. The result is on the same scale as the POSIX times.
qint64 toNs(LARGE_INTEGER time)
{
    constexpr qint64 kEpochDifference = 116444736000000000LL; // 1601 to 1970 in 100 ns
    return (time.QuadPart - kEpochDifference) * 100;
}

// Opens one name relative to folder, the entry itself if it is a reparse
// point.
NTSTATUS openRelative(HANDLE folder, const Name &name, ACCESS_MASK access, ULONG disposition, ULONG options,
                      HANDLE *out)
{
    // A UNICODE_STRING is counted in bytes and needs no terminator: a name of 5 characters has
    // Length 10. It borrows the buffer of name, which must therefore outlive the call; the
    // const_cast only satisfies the field's type.
    UNICODE_STRING objectName;
    objectName.Buffer = const_cast<PWSTR>(name.c_str());
    objectName.Length = USHORT(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes;
    // Setting folder as the root directory is what makes the name relative to the held handle, so
    // the folder is still the right one if its path has been renamed meanwhile.
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io = {};
    // SYNCHRONIZE is required by FILE_SYNCHRONOUS_IO_NONALERT, and together they let the handle
    // work with plain blocking ReadFile and WriteFile calls. Sharing reads, writes and deletion
    // lets other opens of the same entry, including those of renameAt and removeAt, succeed while
    // this handle is held.
    return NtCreateFile(out, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                        options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
}

// Three outcomes: nullopt when the query failed, with the reason still in GetLastError, 0 for an
// entry that is not a reparse point, and otherwise the tag. The handle needs FILE_READ_ATTRIBUTES.
std::optional<DWORD> reparseTagOf(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return std::nullopt;
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return DWORD(0);
    return tag.ReparseTag;
}

// One name below folder, refused when it is a link; other reparse points
// are opened again as what they stand for.
Handle openName(HANDLE folder, const Name &name, ACCESS_MASK access, ULONG options, Error *error)
{
    HANDLE raw = INVALID_HANDLE_VALUE;
    // FILE_READ_ATTRIBUTES is added whatever the caller asked for, because reparseTagOf queries
    // this very handle. Checking the opened handle rather than the name means the answer is about
    // the entry that was really opened.
    NTSTATUS status = openRelative(folder, name, access | FILE_READ_ATTRIBUTES, FILE_OPEN,
                                   options | FILE_OPEN_REPARSE_POINT, &raw);
    if (!NT_SUCCESS(status)) {
        failStatus(error, status);
        return {};
    }
    Handle handle(raw);
    const std::optional<DWORD> tag = reparseTagOf(raw);
    if (!tag) {
        failWin32(error, GetLastError());
        return {};
    }
    if (*tag == 0)
        return handle;
    if (isLinkTag(*tag)) {
        failWith(error, ErrorKind::isLink, QStringLiteral("It is a symbolic link or junction"));
        return {};
    }
    // This handle stands for the reparse point itself, not for the content behind it, so it is
    // given up and the name opened again without FILE_OPEN_REPARSE_POINT.
    handle.reset();
    status = openRelative(folder, name, access | FILE_READ_ATTRIBUTES, FILE_OPEN, options, &raw);
    if (!NT_SUCCESS(status)) {
        failStatus(error, status);
        return {};
    }
    return Handle(raw);
}

} // namespace

// Both values count as no handle: CreateFileW reports failure with INVALID_HANDLE_VALUE, while
// other calls use null.
bool Handle::isValid() const
{
    return m_raw != INVALID_HANDLE_VALUE && m_raw != nullptr;
}

// Clearing m_raw makes a second reset do nothing. Closing the same value twice could close an
// unrelated handle, since the system reuses handle values.
void Handle::reset()
{
    if (isValid())
        CloseHandle(m_raw);
    m_raw = INVALID_HANDLE_VALUE;
}

RawHandle Handle::invalidRaw()
{
    return INVALID_HANDLE_VALUE;
}

void setKernelConfinement(bool)
{
    // Opens go one name at a time here in any case.
}

Handle openFolderPath(const QString &path, Error *error)
{
    // Much of the system would read the path only up to a NUL: another folder.
    if (path.contains(QChar(0))) {
        failWith(error, ErrorKind::other, QStringLiteral("The path holds a NUL character"));
        return {};
    }
    // FILE_FLAG_BACKUP_SEMANTICS is needed for CreateFileW to open a folder at all. Links in this
    // path are followed, unlike below the folder in openBeneath. The temporary string behind
    // utf16() lives until the call has returned.
    const HANDLE raw = CreateFileW(reinterpret_cast<const wchar_t *>(longPathForm(path).utf16()),
                                   FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (raw == INVALID_HANDLE_VALUE)
        failWin32(error, GetLastError());
    return Handle(raw);
}

Handle openBeneath(const Handle &folder, const Name &relative, OpenFor what, Error *error)
{
    const std::vector<Name> segments = segmentsOf(relative);
    // The whole path is checked before the first open, so "a\..\b" is refused without touching
    // "a".
    for (const Name &segment : segments) {
        if (!isPlainName(segment)) {
            failWith(error, ErrorKind::other, QStringLiteral("Not a plain relative path"));
            return {};
        }
    }
    // base is a borrowed copy of the raw handle and current is its owner. Each folder on the way
    // has to stay open until the next name has been opened relative to it, which is why current is
    // replaced only after openName succeeded.
    Handle current;
    HANDLE base = folder.raw();
    for (size_t i = 0; i < segments.size(); ++i) {
        const bool last = i + 1 == segments.size();
        // These defaults serve the folders on the way and also a last name opened with
        // OpenFor::folder. For "a\b\c" and reading, "a" and "b" are opened as folders, and "c"
        // with FILE_GENERIC_READ as something that must not be a folder.
        ACCESS_MASK access = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
        ULONG options = FILE_DIRECTORY_FILE;
        if (last && what == OpenFor::reading) {
            access = FILE_GENERIC_READ;
            options = FILE_NON_DIRECTORY_FILE;
        } else if (last && what == OpenFor::writingInPlace) {
            access = FILE_GENERIC_WRITE;
            options = FILE_NON_DIRECTORY_FILE;
        } else if (last && what == OpenFor::continuing) {
            access = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
            options = FILE_NON_DIRECTORY_FILE;
        }
        Handle next = openName(base, segments[i], access, options, error);
        if (!next.isValid())
            return {};
        current = std::move(next);
        base = current.raw();
    }
    return current;
}

std::optional<Status> statusOf(const Handle &handle, Error *error)
{
    FILE_BASIC_INFO basic = {};
    FILE_STANDARD_INFO standard = {};
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    BY_HANDLE_FILE_INFORMATION info = {};
    // The chain stops at the first query that fails, so GetLastError still belongs to that one.
    if (!GetFileInformationByHandleEx(handle.raw(), FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle.raw(), FileStandardInfo, &standard, sizeof standard) ||
        !GetFileInformationByHandleEx(handle.raw(), FileAttributeTagInfo, &tag, sizeof tag) ||
        !GetFileInformationByHandle(handle.raw(), &info)) {
        failWin32(error, GetLastError());
        return std::nullopt;
    }
    // The link test comes first because a junction or a link to a folder also has the directory
    // attribute. Reparse points with other tags fall through and count as the file or folder they
    // stand for.
    Status status;
    if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(tag.ReparseTag))
        status.kind = EntryKind::link;
    else if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        status.kind = EntryKind::folder;
    else
        status.kind = EntryKind::file;
    status.identity.size = standard.EndOfFile.QuadPart;
    status.identity.modifiedNs = toNs(basic.LastWriteTime);
    status.identity.changedNs = toNs(basic.ChangeTime);
    // The index comes in two halves: high 1 and low 2 give 4294967298. The volume's serial number
    // goes in front because an index identifies a file only within its volume.
    status.identity.fileId = QByteArray::number(quint64(info.dwVolumeSerialNumber)) + ':' +
                             QByteArray::number((quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
    // A file or folder deleted while open keeps its names until its last
    // handle goes, but is already gone for everyone else.
    status.links = standard.DeletePending ? 0 : info.nNumberOfLinks;
    status.readOnly = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // Here mode holds raw Windows attributes, not permission bits as on POSIX; carryOver picks
    // from it what it applies to another file. Owner and group are not filled in.
    status.mode = basic.FileAttributes;
    return status;
}

std::optional<Status> statusAt(const Handle &folder, const Name &name, Error *error)
{
    if (!isPlainName(name)) {
        failWith(error, ErrorKind::other, QStringLiteral("Not a plain name"));
        return std::nullopt;
    }
    HANDLE raw = INVALID_HANDLE_VALUE;
    // openRelative is used directly because openName would refuse a link, whereas a status should
    // be able to report one as EntryKind::link.
    const NTSTATUS result =
        openRelative(folder.raw(), name, FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT, &raw);
    if (!NT_SUCCESS(result)) {
        failStatus(error, result);
        return std::nullopt;
    }
    return statusOf(Handle(raw), error);
}

bool makeFolderAt(const Handle &folder, const Name &name, Error *error)
{
    if (!isPlainName(name))
        return failWith(error, ErrorKind::other, QStringLiteral("Not a plain name"));
    HANDLE raw = INVALID_HANDLE_VALUE;
    // FILE_CREATE fails if the name is taken, even by a link, and the collision is reported as
    // ErrorKind::exists. An existing folder is therefore not a success here.
    const NTSTATUS result = openRelative(folder.raw(), name, FILE_LIST_DIRECTORY, FILE_CREATE,
                                         FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &raw);
    if (!NT_SUCCESS(result))
        return failStatus(error, result);
    CloseHandle(raw);
    return true;
}

Handle createFileAt(const Handle &folder, const Name &name, Error *error)
{
    if (!isPlainName(name)) {
        failWith(error, ErrorKind::other, QStringLiteral("Not a plain name"));
        return {};
    }
    HANDLE raw = INVALID_HANDLE_VALUE;
    // FILE_CREATE makes the check for an existing entry and the creation one step, so an existing
    // file is neither opened nor truncated. The handle can also read, and its DELETE access
    // permits renaming or deleting through it.
    const NTSTATUS result =
        openRelative(folder.raw(), name, FILE_GENERIC_WRITE | FILE_GENERIC_READ | DELETE, FILE_CREATE,
                     FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &raw);
    if (!NT_SUCCESS(result)) {
        failStatus(error, result);
        return {};
    }
    return Handle(raw);
}

bool renameAt(const Handle &folder, const Name &from, const Name &to, bool replace, Error *error)
{
    if (!isPlainName(from) || !isPlainName(to))
        return failWith(error, ErrorKind::other, QStringLiteral("Not a plain name"));
    HANDLE raw = INVALID_HANDLE_VALUE;
    // Neither a folder nor a file is demanded, so both can be renamed, and FILE_OPEN_REPARSE_POINT
    // makes a link move as itself. DELETE is the access a rename needs on its source.
    const NTSTATUS result =
        openRelative(folder.raw(), from, DELETE, FILE_OPEN, FILE_OPEN_REPARSE_POINT, &raw);
    if (!NT_SUCCESS(result))
        return failStatus(error, result);
    const Handle source(raw);
    // The structure ends in a FileName array of one character, and the new name runs on past it,
    // so its bytes are added to the size. The zero fill leaves a terminator after the name, which
    // FileNameLength does not count: "b.txt" gives 10.
    const size_t bytes = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
    std::vector<char> buffer(bytes, 0);
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    // A bare name renames the entry within the folder it is in: the one it
    // was opened through.
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(to.size() * sizeof(wchar_t));
    memcpy(info->FileName, to.c_str(), to.size() * sizeof(wchar_t));
    if (!SetFileInformationByHandle(source.raw(), FileRenameInfo, info, DWORD(bytes)))
        return failWin32(error, GetLastError());
    return true;
}

bool removeAt(const Handle &folder, const Name &name, Error *error)
{
    if (!isPlainName(name))
        return failWith(error, ErrorKind::other, QStringLiteral("Not a plain name"));
    HANDLE raw = INVALID_HANDLE_VALUE;
    // FILE_NON_DIRECTORY_FILE makes a folder fail with ErrorKind::isFolder, so this removes files
    // only. A link to a file is removed itself, not its target.
    const NTSTATUS result = openRelative(folder.raw(), name, DELETE, FILE_OPEN,
                                         FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &raw);
    if (!NT_SUCCESS(result))
        return failStatus(error, result);
    const Handle target(raw);
    // This marks the file for deletion; the name can linger until the last handle to it is closed.
    // statusOf shows that state as 0 links.
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(target.raw(), FileDispositionInfo, &disposition, sizeof disposition))
        return failWin32(error, GetLastError());
    return true;
}

namespace {

// Calls onEntry with each entry of folder but "." and "..", as the system
// describes it in the listing, and its name, until it returns false.
bool forEachEntry(const Handle &folder,
                  const std::function<bool(const FILE_FULL_DIR_INFO &, const Name &)> &onEntry, Error *error)
{
    // Opened afresh (an empty name relative to a handle is that handle's
    // own entry): a handle keeps the position of its own listing.
    Handle listing = openName(folder.raw(), Name(), FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE, error);
    if (!listing.isValid())
        return false;
    std::vector<char> buffer(64 * 1024);
    // The first call starts the listing at its beginning and later calls must switch to
    // FileFullDirectoryInfo to continue it. Keeping the restart class would return the first batch
    // for ever.
    FILE_INFO_BY_HANDLE_CLASS infoClass = FileFullDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(listing.raw(), infoClass, buffer.data(), DWORD(buffer.size()))) {
            const DWORD code = GetLastError();
            // Running out of entries is reported as an error code but is the normal end, so it
            // returns true. The code is saved first, before another call can change it.
            if (code == ERROR_NO_MORE_FILES)
                return true;
            return failWin32(error, code);
        }
        infoClass = FileFullDirectoryInfo;
        size_t offset = 0;
        for (;;) {
            const auto *entry = reinterpret_cast<const FILE_FULL_DIR_INFO *>(buffer.data() + offset);
            // FileName has no terminator and its length is in bytes, so 10 bytes make a name of 5
            // characters.
            const Name name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            // A callback that returns false ends the listing early, and that still counts as
            // success; false from this function means the system failed.
            if (name != L"." && name != L".." && !onEntry(*entry, name))
                return true;
            if (entry->NextEntryOffset == 0)
                break;
            // The offset is counted from the current record, not from the start of the buffer, so
            // it is added up. A value of 0 marks the last record of this batch, after which the
            // next one is fetched.
            offset += entry->NextEntryOffset;
        }
    }
}

// The link test must stay ahead of the directory test, as a junction has both attributes and would
// otherwise be listed as a folder.
EntryKind kindOfEntry(const FILE_FULL_DIR_INFO &entry)
{
    // For a reparse point the EA size field holds its tag.
    if ((entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(entry.EaSize))
        return EntryKind::link;
    if (entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::folder;
    if (entry.FileAttributes & FILE_ATTRIBUTE_DEVICE)
        return EntryKind::other;
    return EntryKind::file;
}

} // namespace

bool listFolder(const Handle &folder, const std::function<bool(const Name &, EntryKind)> &onEntry,
                Error *error)
{
    return forEachEntry(
        folder,
        [&](const FILE_FULL_DIR_INFO &entry, const Name &name) { return onEntry(name, kindOfEntry(entry)); },
        error);
}

bool listFolderDetails(const Handle &folder, bool, const std::function<bool(const ListedEntry &)> &onEntry,
                       Error *error)
{
    // One object is refilled for each entry, so the reference given to onEntry holds its values
    // only during that call; a caller that needs them longer must copy them. The unnamed flag
    // makes no difference because the status costs nothing extra here.
    ListedEntry listed;
    return forEachEntry(
        folder,
        [&](const FILE_FULL_DIR_INFO &entry, const Name &name) {
            // The listing itself carries the details: no entry is opened.
            listed.name = name;
            listed.kind = kindOfEntry(entry);
            listed.hidden = (entry.FileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
            listed.hasStatus = true;
            listed.size = entry.EndOfFile.QuadPart;
            listed.modifiedNs = toNs(entry.LastWriteTime);
            return onEntry(listed);
        },
        error);
}

// A real folder also gives true, so this answers whether the name is a link only together with the
// kind from a listing or statusAt. A broken link gives false.
bool linkLeadsToFolder(const Handle &folder, const Name &name)
{
    if (!isPlainName(name))
        return false;
    // Without FILE_OPEN_REPARSE_POINT the open goes where the link leads;
    // FILE_DIRECTORY_FILE makes it fail unless a folder is there.
    HANDLE raw = INVALID_HANDLE_VALUE;
    const NTSTATUS result =
        openRelative(folder.raw(), name, FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_DIRECTORY_FILE, &raw);
    if (!NT_SUCCESS(result))
        return false;
    CloseHandle(raw);
    return true;
}

bool writeAll(const Handle &file, const char *data, qint64 size, Error *error)
{
    // WriteFile takes a 32-bit count, so a request is capped at 1 GiB: 2.5 GiB takes at least
    // three rounds. The loop also finishes short writes. After a failure part of the data may
    // already be written and the position moved. A size of 0 succeeds without a write.
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(file.raw(), data, DWORD(std::min<qint64>(size, qint64(1) << 30)), &written, nullptr))
            return failWin32(error, GetLastError());
        data += written;
        size -= written;
    }
    return true;
}

// Makes a single read at the current position and can return less than size, so callers wanting
// more must call again. 0 means the end of the file and -1 a failure.
qint64 readSome(const Handle &file, char *data, qint64 size, Error *error)
{
    DWORD got = 0;
    if (!ReadFile(file.raw(), data, DWORD(std::min<qint64>(size, qint64(1) << 30)), &got, nullptr)) {
        failWin32(error, GetLastError());
        return -1;
    }
    return got;
}

qint64 readAt(const Handle &file, qint64 offset, char *data, qint64 size, Error *error)
{
    // The 64-bit offset is split into two halves: 5 GiB, 0x140000000, gives OffsetHigh 1 and
    // Offset 0x40000000. On a synchronous handle this read also moves the file position, unlike
    // pread on POSIX, so use seekTo before going on with readSome or writeAll.
    OVERLAPPED at = {};
    at.Offset = DWORD(quint64(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD got = 0;
    if (!ReadFile(file.raw(), data, DWORD(std::min<qint64>(size, qint64(1) << 30)), &got, &at)) {
        const DWORD code = GetLastError();
        // A synchronous read from the end or beyond it says so this way.
        if (code == ERROR_HANDLE_EOF)
            return 0;
        failWin32(error, code);
        return -1;
    }
    return got;
}

bool syncToDisk(const Handle &file, Error *error)
{
    // FlushFileBuffers needs write access, so a handle that openBeneath opened for reading fails
    // here.
    if (!FlushFileBuffers(file.raw()))
        return failWin32(error, GetLastError());
    return true;
}

// Applies just the attributes in the mask: a mode of 0x23 (read-only, hidden, archive) is carried
// over as 0x22. Read-only is left out, as are the owner and group that the POSIX side passes on.
bool carryOver(const Handle &file, const Status &from, Error *error)
{
    FILE_BASIC_INFO basic = {};
    // Zero times leave them as they are.
    basic.FileAttributes = from.mode & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    // A zero here would mean "leave the attributes alone", like the zero times, so clearing them
    // needs FILE_ATTRIBUTE_NORMAL.
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(file.raw(), FileBasicInfo, &basic, sizeof basic))
        return failWin32(error, GetLastError());
    return true;
}

bool resize(const Handle &file, qint64 size, Error *error)
{
    // The new size is given outright, so the file position plays no part and is not moved, as it
    // would have to be for SetEndOfFile.
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(file.raw(), FileEndOfFileInfo, &end, sizeof end))
        return failWin32(error, GetLastError());
    return true;
}

// Sets the position, counted from the start of the file, that the next readSome or writeAll uses.
// Going beyond the end is allowed and does not grow the file by itself; a negative offset fails.
bool seekTo(const Handle &file, qint64 offset, Error *error)
{
    LARGE_INTEGER to = {};
    to.QuadPart = offset;
    if (!SetFilePointerEx(file.raw(), to, nullptr, FILE_BEGIN))
        return failWin32(error, GetLastError());
    return true;
}

int toDescriptor(Handle handle, bool forWriting)
{
    // Ownership passes only on success. If this returns -1, handle still owns the raw handle, so
    // releasing it earlier would leak it. _O_BINARY keeps line endings from being translated.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.raw()),
                                   (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (fd >= 0)
        handle.release(); // the descriptor closes it now
    return fd;
}

// Windows accepts names with unpaired surrogates, such as a lone 0xD800, which are not valid
// UTF-16. Those give nullopt here, while displayText returns them as they are for showing.
std::optional<QString> nameText(const Name &name)
{
    const QString text = QString::fromStdWString(name);
    if (!QStringView(text).isValidUtf16())
        return std::nullopt;
    return text;
}

QString displayText(const Name &name)
{
    return QString::fromStdWString(name);
}

Name nativeName(const QString &text)
{
    return QDir::toNativeSeparators(text).toStdWString();
}

Name::value_type separator()
{
    return L'\\';
}

// Agrees with OBJ_CASE_INSENSITIVE in openRelative; the two have to be changed together, or
// comparing names would disagree with what an open finds.
bool namesIgnoreCase()
{
    return true;
}

bool restrictToOwner(const QString &, bool)
{
    return true;
}

// mkpath also creates missing parent folders and succeeds if the folder is already there.
bool makePrivateFolder(const QString &path)
{
    return QDir().mkpath(path);
}

} // namespace NativeFs
