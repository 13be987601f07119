/*
 * Reads the marks that tell whether a file is still the one seen before: its size, its
 * modification and status-change times, and a "volume:number" text naming the file on its disk.
 * One of two platformIdentity() versions is compiled, for Windows or for systems with lstat, and
 * readFileIdentity() passes its answer on, null when the file cannot be examined. Times from both,
 * and from wallClockNs(), are nanoseconds since 1970, so they can be compared directly.
 */
#include "fileidentity.h"

#include <chrono>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef Q_OS_WIN

// FILETIME-style counts of 100 ns since 1601 to nanoseconds since 1970.
qint64 windowsTimeToNs(LARGE_INTEGER time)
{
    // The count at the start of 1970. A time of 116444736010000000 lies 10000000 ticks later, and
    // times 100 that is 1000000000 ns, one second.
    constexpr qint64 kEpochDifference = 116444736000000000LL;
    return (time.QuadPart - kEpochDifference) * 100;
}

std::optional<FileIdentity> platformIdentity(const std::filesystem::path &path)
{
    // Attributes only: no read access asked, so a file another program holds
    // open for writing still answers. A reparse point is opened itself.
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    FILE_BASIC_INFO basic = {};
    FILE_STANDARD_INFO standard = {};
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool ok = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
                    GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
                    GetFileInformationByHandle(handle, &info);
    // Closed before the outcome is looked at, so that a failed query does not leak the handle.
    CloseHandle(handle);
    if (!ok)
        return std::nullopt;
    FileIdentity identity;
    identity.size = standard.EndOfFile.QuadPart;
    identity.modifiedNs = windowsTimeToNs(basic.LastWriteTime);
    identity.changedNs = windowsTimeToNs(basic.ChangeTime);
    // The colon keeps the two numbers apart: without it volume 1 with file 23 and volume 12 with
    // file 3 would read alike.
    identity.fileId = QByteArray::number(quint64(info.dwVolumeSerialNumber)) + ':' +
                      QByteArray::number((quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
    return identity;
}

#else

qint64 timespecToNs(const timespec &time)
{
    // Widened before multiplying, so that a narrower time_t cannot overflow.
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::optional<FileIdentity> platformIdentity(const std::filesystem::path &path)
{
    struct stat st = {};
    // lstat, not stat: a symbolic link answers for itself, as a reparse point does on Windows.
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    FileIdentity identity;
    identity.size = st.st_size;
    identity.modifiedNs = timespecToNs(st.st_mtim);
    identity.changedNs = timespecToNs(st.st_ctim);
    identity.fileId =
        QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
    return identity;
}

#endif

} // namespace

std::optional<FileIdentity> readFileIdentity(const std::filesystem::path &path)
{
    return platformIdentity(path);
}

qint64 wallClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
