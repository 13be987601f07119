// A sub-folder of a task swapped for a link to a folder outside, over and
// over, while real runs scan, upload and download: the kernel reports every
// open, read and write in the outside folder, and there must be none.

#include "localossserver.h"
#include "routingnetwork.h"
#include "services/files/localfolder.h"
#include "services/files/nativefs.h"
#include "services/sync/syncengine.h"
#include "taskwait.h"
#include "testrecords.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace {

const QByteArray kSecret = "-----BEGIN OPENSSH PRIVATE KEY----- not for any bucket";

#ifdef Q_OS_LINUX
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Every open, read, write, creation or removal in one folder, as the kernel
// reports it: nothing a process does there goes unseen.
class FolderWatch
{
public:
    explicit FolderWatch(const QString &folder)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                          IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CREATE | IN_DELETE |
                                              IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_CLOSE_WRITE);
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isWatching() const { return m_watch >= 0; }

    // What happened since the last call: "event name" lines.
    QStringList take()
    {
        QStringList events;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return events;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                events.append(
                    QStringLiteral("mask %1 on %2")
                        .arg(event->mask, 0, 16)
                        .arg(event->len ? QFile::decodeName(event->name) : QStringLiteral("the folder")));
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

// Exchanges the task's sub-folder with a link to the outside folder, in one
// step each time (renameat2 with RENAME_EXCHANGE), as fast as it can, until
// stopped.
class Swapper
{
public:
    Swapper(const QString &inside, const QString &parked)
        : m_inside(QFile::encodeName(inside)), m_parked(QFile::encodeName(parked))
    {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                if (::renameat2(AT_FDCWD, m_inside.constData(), AT_FDCWD, m_parked.constData(),
                                RENAME_EXCHANGE) != 0) {
                    m_failed.store(errno);
                    return;
                }
                m_swaps.fetch_add(1);
                std::this_thread::yield();
            }
        });
    }
    // Stops with the real folder back in its place.
    ~Swapper()
    {
        m_stop.store(true);
        m_thread.join();
        if (m_swaps.load() % 2 == 1)
            ::renameat2(AT_FDCWD, m_inside.constData(), AT_FDCWD, m_parked.constData(), RENAME_EXCHANGE);
    }
    int failure() const { return m_failed.load(); }
    long swaps() const { return m_swaps.load(); }

private:
    QByteArray m_inside;
    QByteArray m_parked;
    std::atomic_bool m_stop{false};
    std::atomic_int m_failed{0};
    std::atomic_long m_swaps{0};
    std::thread m_thread;
};
#endif

} // namespace

class TestConfinement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { NativeFs::setKernelConfinement(true); }
    void swappedFolderNeverLeadsOutside_data();
    void swappedFolderNeverLeadsOutside();
    void namesThatAreNoPlainNamesOpenNothing_data();
    void namesThatAreNoPlainNamesOpenNothing();
};

void TestConfinement::swappedFolderNeverLeadsOutside_data()
{
    QTest::addColumn<bool>("kernel");
    QTest::newRow("kernel confinement") << true;
    QTest::newRow("one name at a time") << false;
}

void TestConfinement::swappedFolderNeverLeadsOutside()
{
#ifndef Q_OS_LINUX
    QSKIP("swaps a folder for a link in one step with Linux's renameat2");
#else
    QFETCH(bool, kernel);
    NativeFs::setKernelConfinement(kernel);
    QTemporaryDir base;
    QTemporaryDir cache;
    const QString task = base.filePath(QStringLiteral("task"));
    const QString outside = base.filePath(QStringLiteral("outside"));
    // Outside holds files of the same names as the real sub-folder: a read or
    // a write through the link would find them.
    for (const char *name : {"id_rsa", "notes.txt"}) {
        QVERIFY(
            writeFile(task + QStringLiteral("/sub/") + QLatin1String(name), QByteArray("inside ") + name));
        QVERIFY(writeFile(outside + QLatin1Char('/') + QLatin1String(name), kSecret + name));
    }
    QVERIFY(writeFile(task + QStringLiteral("/top.txt"), "top"));
    QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("parking"))));
    QVERIFY(QFile::link(outside, base.filePath(QStringLiteral("parking/sub"))));

    LocalOssServer server;
    QVERIFY(server.start());
    std::unique_ptr<QNetworkAccessManager> network(createRoutingNetwork(server));
    SyncEngine engine(network.get());
    engine.setDigestCacheFolder(cache.path());
    for (int i = 0; i < 20; ++i)
        server.putObject(kTestBucket, QStringLiteral("sub/remote-%1.txt").arg(i),
                         "remote " + QByteArray::number(i));
    server.putObject(kTestBucket, QStringLiteral("sub/notes.txt"), "remote notes");

    FolderWatch watch(outside);
    QVERIFY(watch.isWatching());
    QVERIFY(watch.take().isEmpty());

    int uploaded = 0;
    int downloaded = 0;
    QSet<QString> digestsSeen;
    {
        Swapper swapper(task + QStringLiteral("/sub"), base.filePath(QStringLiteral("parking/sub")));
        for (int round = 0; round < 12; ++round) {
            const LocalFileMap map = waitForTask(engine._scanLocalFiles(task));
            for (const auto &[path, md5] : map)
                digestsSeen.insert(md5);
            for (const SyncDirection direction :
                 {SyncDirection::Upload, SyncDirection::Download, SyncDirection::Bidirectional}) {
                const SyncLog log = QCoro::waitFor(
                    engine.runSync(testAccount(), testBucket(), {}, testTask(task, direction)));
                uploaded += log.filesUploaded;
                downloaded += log.filesDownloaded;
            }
            // Downloaded files go again, so that every round downloads.
            for (int i = 0; i < 20; ++i) {
                QFile::remove(task + QStringLiteral("/sub/remote-%1.txt").arg(i));
                QFile::remove(base.filePath(QStringLiteral("parking/sub/remote-%1.txt").arg(i)));
            }
        }
        QCOMPARE(swapper.failure(), 0);
        QVERIFY2(swapper.swaps() > 100, qPrintable(QString::number(swapper.swaps())));
    }

    const QStringList events = watch.take();
    QVERIFY2(events.isEmpty(), qPrintable(events.join(QStringLiteral("; "))));
    QCOMPARE(QDir(outside).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({QStringLiteral("id_rsa"), QStringLiteral("notes.txt")}));
    for (const char *name : {"id_rsa", "notes.txt"}) {
        QFile file(outside + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kSecret + name);
        QVERIFY(!digestsSeen.contains(md5Hex(kSecret + name)));
    }
    for (const QString &key : server.keys(kTestBucket))
        QVERIFY2(!server.objectData(kTestBucket, key).value_or(QByteArray()).startsWith(kSecret),
                 qPrintable(key));
    // The runs did work while the folder came and went.
    QVERIFY(uploaded > 0);
    QVERIFY(downloaded > 0);
#endif
}

// Names that are no plain names below the folder: "..", ".", empty
// segments, and NULs, at which the system would end a name ("..\0" is
// "..", "x.txt\0tail" is "x.txt"). Every call that takes a name below a
// held folder refuses them, by either way of opening, while the folder's
// sub-folder keeps turning into a link to outside and back; nothing is
// opened, made or read in the folder above or outside.
void TestConfinement::namesThatAreNoPlainNamesOpenNothing_data()
{
    using namespace Qt::Literals::StringLiterals;
    QTest::addColumn<bool>("kernel");
    QTest::addColumn<QByteArray>("name");
    const QList<std::pair<const char *, QByteArray>> names = {
        {"parent", ".."},
        {"parent, then a path outside", "../outside/notes.txt"},
        {"parent from a sub-folder", "sub/../../outside"},
        {"itself", "."},
        {"a dot segment", "sub/./notes.txt"},
        {"empty", ""},
        {"an empty segment", "sub//notes.txt"},
        // Sized by the compiler: a count by hand once read past the text.
        {"parent with a NUL", "..\0"_qba},
        {"parent with a NUL, then a path outside", "..\0/outside/notes.txt"_qba},
        {"parents with NULs below a sub-folder", "sub/..\0/..\0/outside/notes.txt"_qba},
        {"a NUL before a tail", "x.txt\0tail"_qba},
        {"a NUL alone", "\0"_qba},
    };
    for (const bool kernel : {true, false}) {
        for (const auto &[what, name] : names)
            QTest::addRow("%s, %s", kernel ? "kernel" : "one by one", what) << kernel << name;
    }
}

void TestConfinement::namesThatAreNoPlainNamesOpenNothing()
{
#ifndef Q_OS_LINUX
    QSKIP("swaps a folder for a link in one step with Linux's renameat2");
#else
    QFETCH(bool, kernel);
    QFETCH(QByteArray, name);
    NativeFs::setKernelConfinement(kernel);
    QTemporaryDir base;
    const QString task = base.filePath(QStringLiteral("task"));
    const QString outside = base.filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(task + QStringLiteral("/sub/notes.txt"), "inside"));
    QVERIFY(writeFile(outside + QStringLiteral("/notes.txt"), kSecret));
    QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("parking"))));
    QVERIFY(QFile::link(outside, base.filePath(QStringLiteral("parking/sub"))));
    const std::shared_ptr<const LocalFolder> root = LocalFolder::open(task);
    const NativeFs::Name native(name.constData(), size_t(name.size()));
    const QString text = QFile::decodeName(name);
    QCOMPARE(text.size(), name.size()); // the NULs are in the text too

    FolderWatch aboveWatch(base.path());
    FolderWatch outsideWatch(outside);
    QVERIFY(aboveWatch.isWatching() && outsideWatch.isWatching());
    QStringList opened;
    {
        Swapper swapper(task + QStringLiteral("/sub"), base.filePath(QStringLiteral("parking/sub")));
        for (int round = 0; round < 200; ++round) {
            NativeFs::Error error;
            for (const NativeFs::OpenFor what :
                 {NativeFs::OpenFor::reading, NativeFs::OpenFor::folder, NativeFs::OpenFor::writingInPlace,
                  NativeFs::OpenFor::continuing}) {
                if (NativeFs::openBeneath(root->handle(), native, what, &error).isValid())
                    opened.append(QStringLiteral("openBeneath %1").arg(int(what)));
            }
            if (NativeFs::createFileAt(root->handle(), native, &error).isValid())
                opened.append(QStringLiteral("createFileAt"));
            if (NativeFs::makeFolderAt(root->handle(), native, &error))
                opened.append(QStringLiteral("makeFolderAt"));
            if (NativeFs::statusAt(root->handle(), native, &error))
                opened.append(QStringLiteral("statusAt"));
            // An empty path is the folder itself there, by design.
            try {
                if (!text.isEmpty()) {
                    root->makeFolders(text);
                    opened.append(QStringLiteral("makeFolders"));
                }
            } catch (const FileAccessError &) {
            }
        }
        QCOMPARE(swapper.failure(), 0);
    }
    QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QStringLiteral(", "))));
    const QStringList above = aboveWatch.take();
    QVERIFY2(above.isEmpty(), qPrintable(above.join(QStringLiteral("; "))));
    const QStringList outsideEvents = outsideWatch.take();
    QVERIFY2(outsideEvents.isEmpty(), qPrintable(outsideEvents.join(QStringLiteral("; "))));
    // Nothing was made in the folder either, under the name's head.
    QCOMPARE(QDir(task).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("sub")});
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("notes.txt")});
#endif
}

QTEST_GUILESS_MAIN(TestConfinement)
#include "tst_confinement.moc"
