#pragma once

// What the system the tests run on has and does, where Linux and Windows
// differ. A test of one system's behaviour skips on the other through one
// of these, saying why; nothing else in the tests asks which system it is.
namespace TestPlatform {

constexpr bool isWindows()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

// The Linux programs some tests start (node with Alibaba Cloud's SDK, gzip):
// a Windows build runs its tests under wine, which cannot start them.
constexpr bool hasHostTools()
{
    return !isWindows();
}

// Permission bits for group and others that the program sets and reads
// back; Windows keeps files to their user by ACLs instead.
constexpr bool hasPermissionBits()
{
    return !isWindows();
}

// HOME and the XDG folders name the user's folders (the autostart folder,
// the runtime folder, the home the folder picker starts in).
constexpr bool foldersFollowTheEnvironment()
{
    return !isWindows();
}

// SSL_CERT_FILE and http_proxy/https_proxy/no_proxy of the environment are
// what Linux programs follow; Windows has its certificate store and the
// system's proxy settings.
constexpr bool followsEnvironmentNetworkSettings()
{
    return !isWindows();
}

// Whether QFile::link makes a symbolic link; on Windows it makes a .lnk
// shortcut, which is a plain file to every program but Explorer.
constexpr bool fileLinkMakesSymbolicLinks()
{
    return !isWindows();
}

// Whether the other end of a connection sees the program close it. Under
// wine it did not always: in two of five full runs the test server never
// heard of a connection the program had aborted, although it had stopped
// reading from it.
constexpr bool peerSeesAClosedSocket()
{
    return !isWindows();
}

// Whether a folder made in the temporary folder tells names apart by case
// alone: NTFS's folders (and wine's) do not.
constexpr bool temporaryFolderIgnoresCase()
{
    return isWindows();
}

// Whether the user's rules about names (exclude patterns) ignore case, as
// Windows' names do; Linux tells names apart by case.
constexpr bool patternsIgnoreCase()
{
    return isWindows();
}

} // namespace TestPlatform
