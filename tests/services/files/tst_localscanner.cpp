// The local scan with a task's exclude patterns: what they take out is not
// in the map, is never read, and an excluded folder is never entered.

#include "services/files/localscanner.h"
#include "services/files/partialrecord.h"
#include "services/sync/excludepatterns.h"
#include "taskwait.h"
#include "testplatform.h"
#include "utils/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QString native(const char *relative)
{
    return QDir::toNativeSeparators(QString::fromUtf8(relative));
}

// The lock and temporary files of office programs, browsers, editors and
// file managers, and what the user wrote beside them.
const char *const kLeftBehind[] = {"~$report.docx", ".~lock.report.odt#", "a.tmp",
                                   "b.part",        "c.crdownload",       ".report.txt.swp",
                                   "Thumbs.db",     "desktop.ini",        ".DS_Store"};
const char *const kOwnFiles[] = {"report.docx", "notes.txt"};
const char *const kDepths[] = {"", "docs/", "docs/2024/季度/"};

#ifdef Q_OS_UNIX
// Root reads any file whatever its mode: while this lives the process runs
// as "nobody" (every thread of it), and the saved ids give root back.
class WithoutRootPowers
{
public:
    WithoutRootPowers()
    {
        if (::geteuid() == 0) {
            m_groupDropped = ::setegid(kNobody) == 0;
            m_dropped = ::seteuid(kNobody) == 0;
        }
        m_usable = ::geteuid() != 0;
    }
    ~WithoutRootPowers()
    {
        if (m_dropped) [[maybe_unused]]
            const int restored = ::seteuid(0);
        if (m_groupDropped) [[maybe_unused]]
            const int restored = ::setegid(0);
    }
    bool usable() const { return m_usable; }

private:
    static constexpr uid_t kNobody = 65534;
    bool m_groupDropped = false;
    bool m_dropped = false;
    bool m_usable = false;
};
#endif

} // namespace

class TestLocalScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        for (const char *depth : kDepths) {
            for (const char *name : kLeftBehind)
                QVERIFY(writeFile(data(QByteArray(depth) + name), "left behind"));
            for (const char *name : kOwnFiles)
                QVERIFY(writeFile(data(QByteArray(depth) + name), QByteArray("own ") + name));
        }
        QVERIFY(writeFile(data("private/secret.txt"), "secret"));
        QVERIFY(writeFile(data("private/locked/inside.txt"), "inside"));
        QVERIFY(writeFile(data("private/locked.txt"), "locked"));
    }
    void cleanup()
    {
        // What a test locked, open again for the folder to go.
        QFile::setPermissions(data("private/locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(data("private/locked.txt"), QFile::ReadOwner | QFile::WriteOwner);
        m_dir.reset();
    }

    // Without patterns every file is scanned, the lock and temporary files
    // too, as before there were any.
    void withoutPatternsEverythingIsScanned()
    {
        const LocalScan scan = waitForTask(m_scanner.scan(folder()));
        QCOMPARE(scan.files.size(),
                 qsizetype(std::size(kDepths) * (std::size(kLeftBehind) + std::size(kOwnFiles)) + 3));
        QVERIFY(scan.excluded.isEmpty());
    }

    // The defaults leave out every lock and temporary file at any depth,
    // and read only the user's own files.
    void defaultsLeaveLockAndTemporaryFilesOut()
    {
        const LocalScan scan = waitForTask(
            m_scanner.scan(folder(), {}, {}, {},
                           ExcludePatterns(ExcludePatterns::defaults() << QStringLiteral("/private/"))));
        QStringList expected;
        for (const char *depth : kDepths)
            for (const char *name : kOwnFiles)
                expected << native((QByteArray(depth) + name).constData());
        QStringList found;
        for (const auto &entry : scan.files)
            found << entry.key;
        expected.sort();
        found.sort();
        QCOMPARE(found, expected);
        QCOMPARE(scan.filesHashed, int(expected.size()));

        QSet<QString> excluded;
        for (const ExcludedEntry &e : scan.excluded) {
            excluded.insert(e.relativePath);
            QVERIFY2(!e.pattern.isEmpty(), qPrintable(e.relativePath));
        }
        QCOMPARE(excluded.size(), scan.excluded.size());
        for (const char *depth : kDepths)
            for (const char *name : kLeftBehind)
                QVERIFY2(excluded.contains(native((QByteArray(depth) + name).constData())), name);
        // The folder once, as a folder, by its pattern; nothing from inside it.
        const auto folder =
            std::find_if(scan.excluded.cbegin(), scan.excluded.cend(),
                         [](const ExcludedEntry &e) { return e.relativePath == native("private"); });
        QVERIFY(folder != scan.excluded.cend());
        QVERIFY(folder->isFolder);
        QCOMPARE(folder->pattern, QStringLiteral("/private/"));
        QCOMPARE(excluded.size(), qsizetype(std::size(kDepths) * std::size(kLeftBehind) + 1));
    }

    // What cannot be read inside an excluded folder fails nothing: the folder
    // is not entered, its files are not opened. The same entries not
    // excluded fail the scan, which shows they are locked indeed.
    void anExcludedFolderIsNeverEntered()
    {
        if (!TestPlatform::hasPermissionBits())
            QSKIP("Permission bits that lock out the owner are a Unix notion");
#ifdef Q_OS_UNIX
        // Everyone may enter the folders and read the files, except the two
        // locked entries.
        const QFile::Permissions folderMode =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(m_dir->path(), folderMode));
        const auto openUp = [&](const QString &top) {
            QStringList stack{top};
            while (!stack.isEmpty()) {
                const QString path = stack.takeLast();
                const bool isFolder = QFileInfo(path).isDir();
                QVERIFY(QFile::setPermissions(
                    path, isFolder ? folderMode : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
                if (isFolder)
                    for (const QString &name :
                         QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                        stack << path + QLatin1Char('/') + name;
            }
        };
        openUp(folder());
        QVERIFY(QFile::setPermissions(data("private/locked"), {}));
        QVERIFY(QFile::setPermissions(data("private/locked.txt"), {}));

        WithoutRootPowers powerless;
        if (!powerless.usable())
            QSKIP("Running as root, and root's power to read any file cannot be given up here");
        const auto scanWith = [&](const QStringList &patterns) {
            return waitForTask(m_scanner.scan(folder(), {}, {}, {}, ExcludePatterns(patterns)));
        };
        for (const QStringList &patterns : {QStringList{"/private/"}, QStringList{"private/"},
                                            QStringList{"private"}, QStringList{"locked*"}}) {
            const LocalScan scan = scanWith(patterns);
            QVERIFY2(!scan.files.contains(native("private/locked.txt")), qPrintable(patterns.join(u' ')));
            QVERIFY(!scan.files.contains(native("private/locked/inside.txt")));
        }
        QVERIFY(scanWith({"locked*"}).files.contains(native("private/secret.txt")));
        QVERIFY_THROWS_EXCEPTION(KelvaneError, scanWith({"locked/"}));
        QVERIFY_THROWS_EXCEPTION(KelvaneError, scanWith({}));
#endif
    }

    // A partial file of a download the program left is its own, to be
    // removed: "*.part" of the defaults does not hide it.
    void partialDownloadsAreFoundWhateverThePatterns()
    {
        const QString token = QStringLiteral("0123456789abcdef");
        QVERIFY(writeFile(data("docs/") + PartialRecord::nameFor(token), "half"));
        const LocalScan scan = waitForTask(
            m_scanner.scan(folder(), {}, {}, {token}, ExcludePatterns(ExcludePatterns::defaults())));
        QCOMPARE(scan.partials.size(), 1);
        QCOMPARE(scan.partials.first().relativePath, native("docs/") + PartialRecord::nameFor(token));
        for (const ExcludedEntry &e : scan.excluded)
            QVERIFY2(!e.relativePath.contains(token), qPrintable(e.relativePath));
    }

private:
    QString folder() const
    {
        return m_dir->path() + QStringLiteral("/data");
    }
    QString data(const QByteArray &relative) const
    {
        return folder() + QLatin1Char('/') + QString::fromUtf8(relative);
    }
    QString data(const char *relative) const
    {
        return data(QByteArray(relative));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QThreadPool m_pool;
    LocalScanner m_scanner{&m_pool};
};

QTEST_GUILESS_MAIN(TestLocalScanner)
#include "tst_localscanner.moc"
