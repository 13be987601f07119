// Access below a held folder with real folders, links, pipes and file
// systems: what opens, what is refused, and that nothing is reached through
// a link, by the kernel's confinement and by the one-name-at-a-time way.

#include "scratchmount.h"
#include "services/files/localfolder.h"
#include "services/files/partialrecord.h"
#include "testplatform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Makes the missing parent folders, which is how Fixture gets task/sub and outside without
// creating them itself.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Turns a path written with slashes into the system's form: sub/f.txt becomes sub\f.txt on Windows
// and stays as it is on Unix.
QString local(QString relative)
{
    return relative.replace(QLatin1Char('/'), QDir::separator());
}

// A task folder with a file inside, a folder outside it with a secret, and
// the links a hostile or careless program might leave inside.
struct Fixture
{
    // The steps are chained with &&, so the first failure skips the rest and leaves ok false; the
    // tests check ok before they rely on the tree.
    Fixture()
    {
        ok = writeFile(task(QStringLiteral("sub/f.txt")), "inside") &&
             writeFile(outside(QStringLiteral("secret.txt")), "secret") &&
             writeFile(task(QStringLiteral("plain.txt")), "plain");
#ifdef Q_OS_UNIX
        // QFile::link() takes the link's target first and its own path second. The file gone is
        // not created, so dangling points at nothing; lnkdir and sub/deeper lead to the same
        // outside folder from two depths.
        ok = ok && QFile::link(outside(QStringLiteral("secret.txt")), task(QStringLiteral("lnk.txt"))) &&
             QFile::link(outside(QString()), task(QStringLiteral("lnkdir"))) &&
             QFile::link(outside(QStringLiteral("gone")), task(QStringLiteral("dangling"))) &&
             QFile::link(outside(QString()), task(QStringLiteral("sub/deeper"))) &&
             ::mkfifo(QFile::encodeName(task(QStringLiteral("fifo"))).constData(), 0600) == 0;
#endif
    }
    QString task(const QString &relative) const
    {
        return dir.filePath(QStringLiteral("task/") + relative);
    }
    // A sibling of the task folder that really exists, so a link followed by mistake would reach
    // something and be noticed.
    QString outside(const QString &relative) const
    {
        return dir.filePath(QStringLiteral("outside/") + relative);
    }

    QTemporaryDir dir;
    bool ok = false;
};

using Kind = NativeFs::ErrorKind;

} // namespace

Q_DECLARE_METATYPE(NativeFs::ErrorKind)

class TestLocalFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The switch outlives a single test. Qt Test calls cleanup() after each row, even one that
    // returned early on a failure, so a row run without the kernel's way cannot affect the next.
    void cleanup() { NativeFs::setKernelConfinement(true); }

    void opensOnlyPlainFilesInside_data();
    void opensOnlyPlainFilesInside();
    void makesFoldersOneAtATimeNeverThroughALink_data();
    void makesFoldersOneAtATimeNeverThroughALink();
    void removesOnlyPlainFilesInside();
    void asksTheFileSystemWhetherCaseMatters_data();
    void asksTheFileSystemWhetherCaseMatters();
    void partialFilesAreKnownByTheirRecord();
};

// The same rows run with the kernel's confinement and without it, since both ways have to give the
// same answer for each path.
void TestLocalFolder::opensOnlyPlainFilesInside_data()
{
    QTest::addColumn<bool>("kernel");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QByteArray>("content"); // empty: refused
    QTest::addColumn<Kind>("refusal");

    for (const bool kernel : {true, false}) {
        const char *way = kernel ? "kernel" : "one by one";
        const auto row = [&](const char *name, const char *relative, const QByteArray &content,
                             Kind refusal) {
            QTest::addRow("%s: %s", way, name)
                << kernel << local(QString::fromUtf8(relative)) << content << refusal;
        };
        row("plain file", "plain.txt", "plain", Kind::none);
        row("file in a folder", "sub/f.txt", "inside", Kind::none);
        row("missing", "nothing.txt", {}, Kind::notFound);
        row("a folder", "sub", {}, Kind::isFolder);
        row("file beyond a file", "plain.txt/x", {}, Kind::notFolder);
        // This would resolve to plain.txt, a file inside the folder, and is refused all the same:
        // the segments are judged as written.
        row("parent segment", "sub/../plain.txt", {}, Kind::other);
        row("empty segment", "sub//f.txt", {}, Kind::other);
#ifdef Q_OS_UNIX
        row("link to a file outside", "lnk.txt", {}, Kind::isLink);
        row("through a linked folder", "lnkdir/secret.txt", {}, Kind::isLink);
        row("through a linked folder deeper down", "sub/deeper/secret.txt", {}, Kind::isLink);
        // isLink, not notFound: the link itself is judged, not whether its target exists.
        row("dangling link", "dangling", {}, Kind::isLink);
        row("a pipe", "fifo", {}, Kind::notPlainFile);
#endif
    }
}

void TestLocalFolder::opensOnlyPlainFilesInside()
{
    QFETCH(bool, kernel);
    QFETCH(QString, relative);
    QFETCH(QByteArray, content);
    QFETCH(Kind, refusal);
    Fixture f;
    QVERIFY(f.ok);
    // Set before the folder is opened, so that opening it and looking below it run under the same
    // setting.
    NativeFs::setKernelConfinement(kernel);
    const std::shared_ptr<const LocalFolder> root = LocalFolder::open(f.task(QString()));

    QElapsedTimer clock;
    clock.start();
    try {
        // A refusal comes as an exception. If a row that should be refused opens instead, the
        // comparison on the next line fails.
        LocalFile file = root->openFile(relative);
        QCOMPARE(refusal, Kind::none);
        QCOMPARE(file.identity.size, content.size());
        const std::unique_ptr<QFile> qfile = file.intoQFile(root->pathOf(relative));
        QCOMPARE(qfile->readAll(), content);
    } catch (const FileAccessError &e) {
        QVERIFY2(refusal != Kind::none, qPrintable(e.text()));
        QCOMPARE(e.kind(), refusal);
        if (refusal == Kind::isLink)
            QVERIFY2(e.text().startsWith(QStringLiteral("Refused: ")), qPrintable(e.text()));
    }
    // A pipe with no writer would hold a blocking open for ever.
    QVERIFY(clock.elapsed() < 2000);
}

void TestLocalFolder::makesFoldersOneAtATimeNeverThroughALink_data()
{
    QTest::addColumn<bool>("kernel");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<Kind>("refusal");
    // A part of the expected error text, empty where the folder is made.
    QTest::addColumn<QString>("message");

    for (const bool kernel : {true, false}) {
        const char *way = kernel ? "kernel" : "one by one";
        const auto row = [&](const char *name, const char *relative, Kind refusal, const char *message) {
            QTest::addRow("%s: %s", way, name)
                << kernel << local(QString::fromUtf8(relative)) << refusal << QString::fromUtf8(message);
        };
        row("existing", "sub", Kind::none, "");
        row("new, three deep", "new/a/b", Kind::none, "");
        row("new below existing", "sub/new", Kind::none, "");
        row("this folder", "", Kind::none, "");
        row("a file in the way", "plain.txt/x", Kind::notFolder, "a file of that name is in the way");
#ifdef Q_OS_UNIX
        row("a linked folder", "lnkdir", Kind::isLink, "is a symbolic link or junction");
        row("below a linked folder", "lnkdir/new", Kind::isLink, "is a symbolic link or junction");
        // Following this link would mean creating gone outside the task folder, which the
        // comparison at the end of the test would show.
        row("a dangling link", "dangling/new", Kind::isLink, "is a symbolic link or junction");
#endif
    }
}

void TestLocalFolder::makesFoldersOneAtATimeNeverThroughALink()
{
    QFETCH(bool, kernel);
    QFETCH(QString, relative);
    QFETCH(Kind, refusal);
    QFETCH(QString, message);
    Fixture f;
    QVERIFY(f.ok);
    NativeFs::setKernelConfinement(kernel);
    const std::shared_ptr<const LocalFolder> root = LocalFolder::open(f.task(QString()));
    // Listed again at the end, after success and refusal alike, so a folder made outside by
    // following a link would show.
    const QStringList outsideBefore =
        QDir(f.outside(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    try {
        const std::shared_ptr<const LocalFolder> made = root->makeFolders(relative);
        QCOMPARE(refusal, Kind::none);
        QVERIFY(QFileInfo(f.task(QDir::fromNativeSeparators(relative))).isDir());
        // The held folder is the one made: a file made through it lands there.
        NativeFs::Error error;
        QVERIFY(NativeFs::createFileAt(made->handle(), NativeFs::nativeName(QStringLiteral("probe")), &error)
                    .isValid());
        // For the empty path this gives task//probe, which the system reads as task/probe.
        QVERIFY(QFileInfo::exists(f.task(QDir::fromNativeSeparators(relative) + QStringLiteral("/probe"))));
    } catch (const FileAccessError &e) {
        QVERIFY2(refusal != Kind::none, qPrintable(e.text()));
        QCOMPARE(e.kind(), refusal);
        QVERIFY2(e.text().contains(message), qPrintable(e.text()));
    }
    QCOMPARE(QDir(f.outside(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), outsideBefore);
}

// removeFile() answers with false where openFile() and makeFolders() throw, so each refusal here
// is a plain return value.
void TestLocalFolder::removesOnlyPlainFilesInside()
{
    Fixture f;
    QVERIFY(f.ok);
    const std::shared_ptr<const LocalFolder> root = LocalFolder::open(f.task(QString()));
    QVERIFY(root->removeFile(local(QStringLiteral("sub/f.txt"))));
    QVERIFY(!QFileInfo::exists(f.task(QStringLiteral("sub/f.txt"))));
    QVERIFY(!root->removeFile(QStringLiteral("sub")));
    QVERIFY(!root->removeFile(QStringLiteral("nothing")));
#ifdef Q_OS_UNIX
    QVERIFY(!root->removeFile(local(QStringLiteral("lnkdir/secret.txt"))));
    QVERIFY(!root->removeFile(QStringLiteral("lnk.txt"))); // a link is not ours to remove
    // isSymLink() looks at the entry itself, so this shows that the link is still there, whatever
    // became of its target.
    QVERIFY(QFileInfo(f.task(QStringLiteral("lnk.txt"))).isSymLink());
#endif
    // Covers both attempts above that named a link: neither may have removed the file at the other
    // end.
    QVERIFY(QFileInfo::exists(f.outside(QStringLiteral("secret.txt"))));
}

void TestLocalFolder::asksTheFileSystemWhetherCaseMatters_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<bool>("withEntries");
    QTest::addColumn<bool>("ignoresCase");
    // NTFS ignores case (as wine's folders do); Linux's temporary folder does not.
    const bool temporaryIgnores = TestPlatform::temporaryFolderIgnoresCase();
    QTest::newRow("the temporary folder's, with entries") << "temporary" << true << temporaryIgnores;
    // An empty folder has no name that could be looked up in another case, so the answer has to be
    // found without one.
    QTest::newRow("the temporary folder's, empty") << "temporary" << false << temporaryIgnores;
    QTest::newRow("ext4 with casefold, with entries") << "casefold" << true << true;
    QTest::newRow("ext4 with casefold, empty") << "casefold" << false << true;
}

void TestLocalFolder::asksTheFileSystemWhetherCaseMatters()
{
    QFETCH(QString, fileSystem);
    QFETCH(bool, withEntries);
    QFETCH(bool, ignoresCase);

    QTemporaryDir dir;
    // Declared outside the branch, so the mount object lives as long as the checks that use its
    // path. Locals go in reverse order: root, declared later, is let go first, as an open handle
    // would keep a mounted file system busy.
    std::unique_ptr<ScratchMount> mount;
    QString folder = dir.filePath(QStringLiteral("task"));
    QVERIFY(QDir().mkpath(folder));
    if (fileSystem == QLatin1String("casefold")) {
        mount = ScratchMount::ext4(8 * 1024, {QStringLiteral("-O"), QStringLiteral("casefold")});
        if (!mount->isMounted())
            QSKIP(qPrintable(mount->skipReason()));
        // Case is ignored per folder, in folders marked so while empty.
        folder = mount->path() + QStringLiteral("/task");
        QVERIFY(QDir().mkpath(folder));
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"), {QStringLiteral("+F"), folder});
        // waitForFinished() also gives false when chattr cannot be started, so that case skips the
        // test too.
        if (!chattr.waitForFinished() || chattr.exitCode() != 0)
            QSKIP("this kernel cannot make a folder ignore case (chattr +F failed)");
    }
    // The order matters: +F is accepted on an empty folder only, so the file must come after it.
    if (withEntries)
        QVERIFY(writeFile(folder + QStringLiteral("/Notes.txt"), "n"));

    const std::shared_ptr<const LocalFolder> root = LocalFolder::open(folder);
    QCOMPARE(root->ignoresCase(), ignoresCase);
    // The probe, where one was needed, is gone again.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             withEntries ? QStringList{QStringLiteral("Notes.txt")} : QStringList{});
}

void TestLocalFolder::partialFilesAreKnownByTheirRecord()
{
    QTemporaryDir cache;
    QTemporaryDir task;
    const PartialRecord record(cache.path(), task.path());
    QVERIFY(record.keepsRecord());
    QVERIFY(record.tokens().isEmpty());
    // Each add() gives a new token and puts it on record; no partial file has to exist for that.
    const QString first = record.add();
    const QString second = record.add();
    QVERIFY(first != second);
    QCOMPARE(record.tokens(), QSet<QString>({first, second}));
    // tokenOf() undoes nameFor(), which lets a partial file be matched to the record by its name
    // alone.
    QCOMPARE(PartialRecord::tokenOf(PartialRecord::nameFor(first)), std::optional<QString>(first));
    // The record lies beside the folder's digest cache, private to its owner.
    const QString folder = PartialRecord::recordFolderFor(cache.path(), task.path());
    QVERIFY(QFileInfo(folder).isDir());
#ifdef Q_OS_UNIX
    // The mask leaves bits that would let others in: 0700 has none of them, while 0755 keeps
    // ReadGroup, ReadOther and ExeOther and fails.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
             QFile::Permissions());
#endif
    record.remove(first);
    QCOMPARE(record.tokens(), QSet<QString>({second}));
    // Another folder's record is another record.
    QVERIFY(PartialRecord(cache.path(), cache.path()).tokens().isEmpty());
    // Without a cache folder only this process's downloads are known.
    const PartialRecord none(QString(), task.path());
    // keepsRecord() tells the two apart, as an empty token set could also mean a kept record with
    // no downloads in it.
    QVERIFY(!none.keepsRecord());
    QVERIFY(none.tokens().isEmpty());

    const auto token = [](const char *name) { return PartialRecord::tokenOf(QString::fromUtf8(name)); };
    // Sixteen lower-case hex digits between .kelvane- and .part make a token. The four names after
    // this one each break one thing: upper-case digits, a word that is not hex, no leading dot,
    // text after .part. A looser match could take a user's own file for a partial one.
    QCOMPARE(token(".kelvane-0123456789abcdef.part"),
             std::optional<QString>(QStringLiteral("0123456789abcdef")));
    QCOMPARE(token(".kelvane-0123456789ABCDEF.part"), std::nullopt);
    QCOMPARE(token(".kelvane-notes.part"), std::nullopt);
    QCOMPARE(token("kelvane-0123456789abcdef.part"), std::nullopt);
    QCOMPARE(token(".kelvane-0123456789abcdef.part.txt"), std::nullopt);
}

// Runs with a QCoreApplication, so no display is needed. The moc file follows because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestLocalFolder)
#include "tst_localfolder.moc"
