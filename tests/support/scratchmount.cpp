/*
 * Makes an ext4 image or a tmpfs and mounts it with the system's mount command, leaving the
 * outcome in the object instead of throwing. Each factory returns early at its first failed step,
 * with m_skipReason saying which one it was. run() carries out the outside commands and writes
 * that reason itself, so its callers only pass the result on. m_mounted becomes true only once
 * mount has exited with 0, and the destructor goes by it.
 */
#include "scratchmount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

ScratchMount::ScratchMount() : m_mountPoint(m_dir.filePath(QStringLiteral("mnt")))
{
    QDir().mkpath(m_mountPoint);
}

// This body runs before m_dir is destroyed, so the mount is detached before QTemporaryDir removes
// the folder tree around it.
ScratchMount::~ScratchMount()
{
    if (m_mounted)
        run(QStringLiteral("umount"), {QStringLiteral("--lazy"), m_mountPoint});
}

bool ScratchMount::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not be started, so a missing tool
    // takes this path too.
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_skipReason = QStringLiteral("%1 %2 failed: %3")
                           .arg(program, arguments.join(QLatin1Char(' ')),
                                QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

namespace {
QString needsRoot()
{
#ifdef Q_OS_LINUX
    if (::geteuid() == 0)
        return {};
    return QStringLiteral("mounting a scratch file system needs root");
#else
    return QStringLiteral("scratch file systems are mounted on Linux only");
#endif
}
} // namespace

std::unique_ptr<ScratchMount> ScratchMount::ext4(int sizeKiB, const QStringList &mkfsOptions)
{
    std::unique_ptr<ScratchMount> made(new ScratchMount);
    ScratchMount &mount = *made;
    mount.m_skipReason = needsRoot();
    if (!mount.m_skipReason.isEmpty())
        return made;
    if (QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"),
                                       {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")})
            .isEmpty() &&
        QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4")).isEmpty()) {
        mount.m_skipReason = QStringLiteral("mkfs.ext4 (e2fsprogs) is not installed");
        return made;
    }
    const QString image = mount.m_dir.filePath(QStringLiteral("disk.img"));
    QFile file(image);
    // The size is widened before it is multiplied: 4194304 KiB times 1024 would overflow an int.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(sizeKiB) * 1024)) {
        mount.m_skipReason = QStringLiteral("cannot make the image file");
        return made;
    }
    file.close();
    // -F lets mkfs.ext4 work on a plain file without asking first.
    if (!mount.run(QStringLiteral("mkfs.ext4"), QStringList{QStringLiteral("-q"), QStringLiteral("-F")} +
                                                    mkfsOptions + QStringList{image}))
        return made;
    mount.m_mounted = mount.run(QStringLiteral("mount"),
                                {QStringLiteral("-o"), QStringLiteral("loop"), image, mount.m_mountPoint});
    return made;
}

std::unique_ptr<ScratchMount> ScratchMount::tmpfs(int sizeKiB)
{
    std::unique_ptr<ScratchMount> made(new ScratchMount);
    ScratchMount &mount = *made;
    mount.m_skipReason = needsRoot();
    if (!mount.m_skipReason.isEmpty())
        return made;
    mount.m_mounted =
        mount.run(QStringLiteral("mount"),
                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                   QStringLiteral("size=%1k").arg(sizeKiB), QStringLiteral("tmpfs"), mount.m_mountPoint});
    return made;
}
