#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A small file system of a chosen kind, mounted for the life of the object
// at a folder of its own: what the machine's own disks do not offer, such
// as time stamps of one second (ext4 with 128-byte inodes), names that
// ignore case (ext4 with casefold), or a disk that is full. Mounting needs
// root and the kernel's loop devices; where the test cannot have them,
// skipReason() says why and the test skips rather than pretend.
class ScratchMount
{
public:
    // An ext4 image of sizeKiB made by mkfs.ext4 with mkfsOptions, mounted
    // through a loop device.
    static std::unique_ptr<ScratchMount> ext4(int sizeKiB, const QStringList &mkfsOptions = {});
    // A tmpfs of sizeKiB.
    static std::unique_ptr<ScratchMount> tmpfs(int sizeKiB);

    ScratchMount(const ScratchMount &) = delete;
    ScratchMount &operator=(const ScratchMount &) = delete;
    ~ScratchMount();

    bool isMounted() const { return m_mounted; }
    QString skipReason() const { return m_skipReason; }
    QString path() const { return m_mountPoint; }

private:
    ScratchMount();
    bool run(const QString &program, const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_mountPoint;
    bool m_mounted = false;
    QString m_skipReason;
};
