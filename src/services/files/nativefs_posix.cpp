#include "nativefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace NativeFs {

namespace {

ErrorKind kindOf(int code)
{
    switch (code) {
    case ENOENT:
        return ErrorKind::notFound;
    case ELOOP:
        return ErrorKind::isLink;
    case ENOTDIR:
        return ErrorKind::notFolder;
    case EISDIR:
        return ErrorKind::isFolder;
    case EEXIST:
    case ENOTEMPTY:
        return ErrorKind::exists;
    case ENOSPC:
    case EDQUOT:
        return ErrorKind::noSpace;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorKind::accessDenied;
    default:
        return ErrorKind::other;
    }
}

QString systemText(int code)
{
    char buffer[256];
    // The GNU form returns its text, which need not be in the buffer.
    return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

bool fail(Error *error, int code, std::optional<ErrorKind> kind = std::nullopt)
{
    if (error)
        *error = {kind.value_or(kindOf(code)), systemText(code)};
    return false;
}

bool failWith(Error *error, ErrorKind kind, const QString &text)
{
    if (error)
        *error = {kind, text};
    return false;
}

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

Status toStatus(const struct stat &st)
{
    Status status;
    if (S_ISREG(st.st_mode))
        status.kind = EntryKind::file;
    else if (S_ISDIR(st.st_mode))
        status.kind = EntryKind::folder;
    else if (S_ISLNK(st.st_mode))
        status.kind = EntryKind::link;
    status.identity.size = st.st_size;
    status.identity.modifiedNs = nanoseconds(st.st_mtim);
    status.identity.changedNs = nanoseconds(st.st_ctim);
    status.identity.fileId =
        QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
    status.links = quint64(st.st_nlink);
    status.readOnly = (st.st_mode & S_IWUSR) == 0;
    status.mode = quint32(st.st_mode & 07777);
    status.owner = quint32(st.st_uid);
    status.group = quint32(st.st_gid);
    return status;
}

// One segment that names an entry: never "", "." or "..", and without a
// NUL, at which the system would end the name ("..\0" would be "..",
// "x.txt\0tail" would be "x.txt").
bool isPlainSegment(std::string_view segment)
{
    return !segment.empty() && segment != "." && segment != ".." &&
           segment.find('\0') == std::string_view::npos;
}

// A plain relative path: segments that are plain, separated by one '/'.
bool isPlainRelative(const Name &relative)
{
    if (relative.empty())
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = relative.find('/', start);
        const std::string_view segment(relative.data() + start,
                                       (end == Name::npos ? relative.size() : end) - start);
        if (!isPlainSegment(segment))
            return false;
        if (end == Name::npos)
            return true;
        start = end + 1;
    }
}

bool isSingleName(const Name &name)
{
    return isPlainRelative(name) && name.find('/') == Name::npos;
}

int openFlags(OpenFor what)
{
    switch (what) {
    case OpenFor::reading:
        // Non-blocking, so a pipe swapped in for a file cannot hold the
        // open up; it is refused once open.
        return O_RDONLY | O_NOCTTY | O_NONBLOCK;
    case OpenFor::folder:
        return O_RDONLY | O_DIRECTORY;
    case OpenFor::writingInPlace:
        return O_WRONLY | O_NOCTTY | O_NONBLOCK;
    case OpenFor::continuing:
        return O_RDWR | O_NOCTTY | O_NONBLOCK;
    }
    return O_RDONLY;
}

// Why an open of name in folder failed with ELOOP or ENOTDIR: a link, or
// something that is not a folder.
ErrorKind linkOrNotFolder(int folder, const char *name, int code)
{
    struct stat st = {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return ErrorKind::isLink;
    return kindOf(code);
}

#ifdef Q_OS_LINUX
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS: the kernel itself
// keeps the whole walk below the folder and refuses a link anywhere on it,
// in one call. Kernels before 5.6 (or sandboxes that filter the call) do not
// have it; the open then goes one name at a time.
std::atomic_bool openat2Missing{false};
std::atomic_bool openat2Allowed{true};

std::optional<int> openWithOpenat2(int folder, const Name &relative, int flags)
{
    if (openat2Missing.load(std::memory_order_relaxed) || !openat2Allowed.load(std::memory_order_relaxed))
        return std::nullopt;
    open_how how = {};
    how.flags = quint64(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == E2BIG)) {
        openat2Missing.store(true, std::memory_order_relaxed);
        return std::nullopt;
    }
    return int(fd);
}
#endif

// One name at a time, each opened with O_NOFOLLOW relative to the folder
// before it: a link anywhere on the way fails the open. It never walks
// upwards: a segment that is not plain is refused here, whoever called.
int openOneByOne(int folder, const Name &relative, int flags, ErrorKind *kind)
{
    Handle current;
    int base = folder;
    size_t start = 0;
    for (;;) {
        const size_t end = relative.find('/', start);
        const Name segment = relative.substr(start, end == Name::npos ? Name::npos : end - start);
        const bool last = end == Name::npos;
        if (!isPlainSegment(segment)) {
            *kind = ErrorKind::other;
            errno = EINVAL;
            return -1;
        }
        const int fd =
            ::openat(base, segment.c_str(), last ? flags : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int code = errno;
            *kind = code == ELOOP || code == ENOTDIR ? linkOrNotFolder(base, segment.c_str(), code)
                                                     : kindOf(code);
            errno = code;
            return -1;
        }
        if (last)
            return fd;
        current = Handle(fd);
        base = fd;
        start = end + 1;
    }
}

EntryKind kindOfType(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return EntryKind::file;
    case DT_DIR:
        return EntryKind::folder;
    case DT_LNK:
        return EntryKind::link;
    default:
        return EntryKind::other;
    }
}

EntryKind kindOfMode(mode_t mode)
{
    return S_ISREG(mode)   ? EntryKind::file
           : S_ISDIR(mode) ? EntryKind::folder
           : S_ISLNK(mode) ? EntryKind::link
                           : EntryKind::other;
}

// Calls onEntry with each name of folder but "." and "..", the listing's
// own descriptor and the entry's type as the listing tells it (DT_UNKNOWN
// where the file system does not say), until it returns false.
bool forEachEntry(const Handle &folder, const std::function<bool(int, const char *, unsigned char)> &onEntry,
                  Error *error)
{
    // A description of its own, so that its reading position is not the
    // held handle's.
    const int fd = ::openat(folder.raw(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno);
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int code = errno;
        ::close(fd);
        return fail(error, code);
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                ok = fail(error, errno);
            break;
        }
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (!onEntry(fd, name, entry->d_type))
            break;
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool Handle::isValid() const
{
    return m_raw >= 0;
}

void Handle::reset()
{
    if (m_raw >= 0)
        ::close(m_raw);
    m_raw = -1;
}

RawHandle Handle::invalidRaw()
{
    return -1;
}

void setKernelConfinement(bool enabled)
{
#ifdef Q_OS_LINUX
    openat2Allowed.store(enabled, std::memory_order_relaxed);
#else
    Q_UNUSED(enabled);
#endif
}

Handle openFolderPath(const QString &path, Error *error)
{
    // The system would read the path only up to a NUL: another folder.
    if (path.contains(QChar(0))) {
        failWith(error, ErrorKind::other, QStringLiteral("The path holds a NUL character"));
        return {};
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(error, errno);
    return Handle(fd);
}

Handle openBeneath(const Handle &folder, const Name &relative, OpenFor what, Error *error)
{
    if (!isPlainRelative(relative)) {
        failWith(error, ErrorKind::other, QStringLiteral("Not a plain relative path"));
        return {};
    }
    const int flags = openFlags(what) | O_NOFOLLOW | O_CLOEXEC;
    int fd = -1;
    ErrorKind kind = ErrorKind::other;
#ifdef Q_OS_LINUX
    const std::optional<int> opened = openWithOpenat2(folder.raw(), relative, flags);
    if (opened && *opened < 0) {
        // The kernel's refusal is final: nothing is opened another way.
        // EXDEV, a way that left the folder, is a folder on the way swapped
        // or moved while the kernel walked it (a plain path has no ".."):
        // as good as a link there. For a link or something not a folder on
        // the way, the one-by-one walk only tells which it was, opening the
        // last name as a path alone (O_PATH: nothing read or written);
        // should it get through meanwhile, that is closed unused.
        const int code = errno;
        kind = code == EXDEV ? ErrorKind::isLink : kindOf(code);
        if (code == ELOOP || code == ENOTDIR) {
            const int asPath = O_PATH | O_NOFOLLOW | O_CLOEXEC | (flags & O_DIRECTORY);
            const Handle diagnosed(openOneByOne(folder.raw(), relative, asPath, &kind));
            if (diagnosed.isValid())
                kind = kindOf(code);
        }
        fail(error, code, kind);
        return {};
    }
    if (opened)
        fd = *opened;
    else
#endif
        fd = openOneByOne(folder.raw(), relative, flags, &kind);
    if (fd < 0) {
        fail(error, errno, kind);
        return {};
    }
    Handle handle(fd);
    if (what == OpenFor::folder)
        return handle;
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        fail(error, errno);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        failWith(error, S_ISDIR(st.st_mode) ? ErrorKind::isFolder : ErrorKind::notPlainFile,
                 S_ISDIR(st.st_mode) ? QStringLiteral("It is a folder")
                                     : QStringLiteral("It is not a plain file"));
        return {};
    }
    // Blocking again, now that it is known to be a plain file.
    const int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags >= 0)
        ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    return handle;
}

std::optional<Status> statusOf(const Handle &handle, Error *error)
{
    struct stat st = {};
    if (::fstat(handle.raw(), &st) != 0) {
        fail(error, errno);
        return std::nullopt;
    }
    return toStatus(st);
}

std::optional<Status> statusAt(const Handle &folder, const Name &name, Error *error)
{
    if (!isSingleName(name)) {
        failWith(error, ErrorKind::other, QStringLiteral("Not a plain name"));
        return std::nullopt;
    }
    struct stat st = {};
    if (::fstatat(folder.raw(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        fail(error, errno);
        return std::nullopt;
    }
    return toStatus(st);
}

bool makeFolderAt(const Handle &folder, const Name &name, Error *error)
{
    if (!isSingleName(name))
        return failWith(error, ErrorKind::other, QStringLiteral("Not a plain name"));
    // mkdirat makes a folder or fails: it never follows a link at the name.
    if (::mkdirat(folder.raw(), name.c_str(), 0777) != 0)
        return fail(error, errno);
    return true;
}

Handle createFileAt(const Handle &folder, const Name &name, Error *error)
{
    if (!isSingleName(name)) {
        failWith(error, ErrorKind::other, QStringLiteral("Not a plain name"));
        return {};
    }
    const int fd =
        ::openat(folder.raw(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(error, errno);
    return Handle(fd);
}

bool renameAt(const Handle &folder, const Name &from, const Name &to, bool replace, Error *error)
{
    if (!isSingleName(from) || !isSingleName(to))
        return failWith(error, ErrorKind::other, QStringLiteral("Not a plain name"));
    const int dir = folder.raw();
    if (replace) {
        if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0)
            return fail(error, errno);
        return true;
    }
#ifdef Q_OS_LINUX
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return fail(error, errno);
#endif
    // Where the file system cannot refuse to replace in a rename: a second
    // name, which cannot be made over an existing one, then the first goes.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
        ::unlinkat(dir, from.c_str(), 0);
        return true;
    }
    if (errno == EEXIST)
        return fail(error, errno);
    // No hard links either (FAT): look, then rename; the gap is a few calls.
    struct stat st = {};
    if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return fail(error, EEXIST);
    if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0)
        return fail(error, errno);
    return true;
}

bool removeAt(const Handle &folder, const Name &name, Error *error)
{
    if (!isSingleName(name))
        return failWith(error, ErrorKind::other, QStringLiteral("Not a plain name"));
    if (::unlinkat(folder.raw(), name.c_str(), 0) != 0)
        return fail(error, errno);
    return true;
}

bool listFolder(const Handle &folder, const std::function<bool(const Name &, EntryKind)> &onEntry,
                Error *error)
{
    return forEachEntry(
        folder,
        [&](int fd, const char *name, unsigned char type) {
            EntryKind kind = kindOfType(type);
            if (type == DT_UNKNOWN) {
                // Some file systems do not say; ask the entry itself.
                struct stat st = {};
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    kind = kindOfMode(st.st_mode);
            }
            return onEntry(Name(name), kind);
        },
        error);
}

bool listFolderDetails(const Handle &folder, bool withStatus,
                       const std::function<bool(const ListedEntry &)> &onEntry, Error *error)
{
    ListedEntry listed;
    return forEachEntry(
        folder,
        [&](int fd, const char *name, unsigned char type) {
            listed.name.assign(name);
            listed.kind = kindOfType(type);
            listed.hidden = name[0] == '.';
            struct stat st = {};
            listed.hasStatus =
                (withStatus || type == DT_UNKNOWN) && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (listed.hasStatus) {
                // What the entry is now, should it have been replaced since
                // the listing read it.
                listed.kind = kindOfMode(st.st_mode);
                listed.size = st.st_size;
                listed.modifiedNs = nanoseconds(st.st_mtim);
            } else {
                listed.size = 0;
                listed.modifiedNs = 0;
            }
            return onEntry(listed);
        },
        error);
}

bool linkLeadsToFolder(const Handle &folder, const Name &name)
{
    if (!isSingleName(name))
        return false;
    struct stat st = {};
    return ::fstatat(folder.raw(), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(const Handle &file, const char *data, qint64 size, Error *error)
{
    while (size > 0) {
        const ssize_t written = ::write(file.raw(), data, size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(error, errno);
        }
        data += written;
        size -= written;
    }
    return true;
}

qint64 readSome(const Handle &file, char *data, qint64 size, Error *error)
{
    for (;;) {
        const ssize_t got = ::read(file.raw(), data, size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            fail(error, errno);
            return -1;
        }
    }
}

qint64 readAt(const Handle &file, qint64 offset, char *data, qint64 size, Error *error)
{
    for (;;) {
        const ssize_t got =
            ::pread(file.raw(), data, size_t(std::min<qint64>(size, qint64(1) << 30)), off_t(offset));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            fail(error, errno);
            return -1;
        }
    }
}

bool syncToDisk(const Handle &file, Error *error)
{
    if (::fsync(file.raw()) != 0)
        return fail(error, errno);
    return true;
}

bool carryOver(const Handle &file, const Status &from, Error *error)
{
    // The owner first: changing it clears set-id bits that the mode gives.
    // Only root may give a file away; anyone else keeps it as their own.
    [[maybe_unused]] const int owned = ::fchown(file.raw(), uid_t(from.owner), gid_t(from.group));
    if (::fchmod(file.raw(), mode_t(from.mode)) != 0)
        return fail(error, errno);
    return true;
}

bool resize(const Handle &file, qint64 size, Error *error)
{
    if (::ftruncate(file.raw(), off_t(size)) != 0)
        return fail(error, errno);
    return true;
}

bool seekTo(const Handle &file, qint64 offset, Error *error)
{
    if (::lseek(file.raw(), off_t(offset), SEEK_SET) < 0)
        return fail(error, errno);
    return true;
}

int toDescriptor(Handle handle, bool)
{
    return handle.release();
}

std::optional<QString> nameText(const Name &name)
{
    const QByteArray bytes = QByteArray::fromStdString(name);
    QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) != bytes)
        return std::nullopt;
    return text;
}

QString displayText(const Name &name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

Name nativeName(const QString &text)
{
    return QFile::encodeName(text).toStdString();
}

Name::value_type separator()
{
    return '/';
}

bool namesIgnoreCase()
{
    return false;
}

bool restrictToOwner(const QString &path, bool isFolder)
{
    return ::chmod(QFile::encodeName(path).constData(), isFolder ? 0700 : 0600) == 0;
}

bool makePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0) {
        if (errno == ENOENT) {
            if (!QDir().mkpath(QFileInfo(path).absolutePath()))
                return false;
            return ::mkdir(native.constData(), 0700) == 0 || (errno == EEXIST && restrictToOwner(path, true));
        }
        return errno == EEXIST && QFileInfo(path).isDir() && restrictToOwner(path, true);
    }
    return true;
}

} // namespace NativeFs
