// Where a download lands, with real folders: what it may replace, judged
// before the body comes and again as it lands, and what a replaced file
// keeps.

#include "services/files/downloadtarget.h"
#include "services/files/localfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// An existing file is truncated and written in place, so it keeps its file id and its other names.
// Missing parent folders are made first, and a short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A missing or unreadable file gives a marker text, so it cannot pass for a file that is there and
// empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

FileIdentity identityOf(const std::shared_ptr<const LocalFolder> &root, const QString &relative)
{
    return root->openFile(relative).identity;
}

// Everything in the folder, hidden files too: a partial file left behind
// would show here.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

#ifdef Q_OS_UNIX
// lstat() does not follow a link, and the mask drops the file type bits. A failed call gives 0,
// which equals none of the modes in the test rows.
uint modeOf(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
#endif

} // namespace

class TestDownloadTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replacesOnlyWhatTheScanSaw_data();
    void replacesOnlyWhatTheScanSaw();
    void replacedFilesKeepTheirMode_data();
    void replacedFilesKeepTheirMode();
    void fileWithSeveralNamesIsWrittenInPlace();
    void unfinishedDownloadLeavesNothing();
};

// Eight cases, each run with the change before open() and again between the write and commit(),
// which makes sixteen rows.
void TestDownloadTarget::replacesOnlyWhatTheScanSaw_data()
{
    QTest::addColumn<QString>("before");  // the target when the scan saw it: "" for none
    QTest::addColumn<QString>("change");  // what the user does meanwhile
    QTest::addColumn<QString>("when");    // "before" the download starts, or "during" it
    QTest::addColumn<QString>("refusal"); // empty: the download lands

    const QString changed = DownloadTarget::changedText();
    for (const char *when : {"before", "during"}) {
        const auto row = [&](const char *name, const char *before, const char *change,
                             const QString &refusal) {
            QTest::addRow("%s, %s", name, when) << QString::fromUtf8(before) << QString::fromUtf8(change)
                                                << QString::fromUtf8(when) << refusal;
        };
        row("new file, nothing happens", "", "none", {});
        row("replaced file, nothing happens", "old", "none", {});
        row("a file appears", "", "create", changed);
        row("the file is edited", "old", "edit", changed);
        // "old" becomes "OLD": three bytes both times, with the old modification time put back, so
        // a check of size and time alone would let this one through.
        row("the file is edited, same size, time kept", "old", "edit-keep-time", changed);
        row("the file is replaced by another", "old", "replace", changed);
        row("the file is deleted", "old", "delete", changed);
        row("the file is made read-only", "old", "read-only", DownloadTarget::readOnlyText());
    }
}

void TestDownloadTarget::replacesOnlyWhatTheScanSaw()
{
    QFETCH(QString, before);
    QFETCH(QString, change);
    QFETCH(QString, when);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("docs/a.txt"));
    if (!before.isEmpty())
        QVERIFY(writeFile(target, before.toUtf8()));
    // writeFile() made docs only where there was a file to write; for the rows that start with
    // none it is made here, before the folder is held.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("docs"))));
    const std::shared_ptr<const LocalFolder> root = LocalFolder::open(dir.path());
    const QString relative = QStringLiteral("docs") + QDir::separator() + QStringLiteral("a.txt");
    // Taken before act() can run, this plays the part of what the scan saw.
    const TargetExpectation expected =
        before.isEmpty() ? TargetExpectation::absent() : TargetExpectation::file(identityOf(root, relative));

    // What must still be in the target after a refusal; making the file read-only leaves it at the
    // old content.
    QByteArray userContent = before.toUtf8();
    const auto act = [&] {
        if (change == QLatin1String("create") || change == QLatin1String("edit")) {
            userContent = "the user's own";
            QVERIFY(writeFile(target, userContent));
        } else if (change == QLatin1String("edit-keep-time")) {
            const QDateTime time = QFileInfo(target).fileTime(QFileDevice::FileModificationTime);
            userContent = "OLD";
            QVERIFY(writeFile(target, userContent));
            // Writing sets the modification time anew, so the old one goes back only after
            // writeFile() has closed the file. Opening with ReadWrite leaves the content as it is.
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadWrite) &&
                    file.setFileTime(time, QFileDevice::FileModificationTime));
        } else if (change == QLatin1String("replace")) {
            userContent = "saved through a temporary name";
            // The second file is made while the first still exists, so the two cannot share a file
            // id; after a removal the file system could give the same number out again.
            QVERIFY(writeFile(target + QStringLiteral(".tmp"), userContent));
            QVERIFY(QFile::remove(target));
            QVERIFY(QFile::rename(target + QStringLiteral(".tmp"), target));
        } else if (change == QLatin1String("delete")) {
            QVERIFY(QFile::remove(target));
        } else if (change == QLatin1String("read-only")) {
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
    };

    QString failure;
    try {
        // Lives inside the try block, so it is destroyed before the folder is listed below,
        // whether commit() returned or something threw.
        DownloadTarget download(root, relative, expected, PartialRecord(QString(), QString()));
        if (when == QLatin1String("before"))
            act();
        QIODevice *body = download.open();
        QCOMPARE(body->write("from the bucket"), qint64(15));
        // The body is already written by now, so only commit() is left to notice this change.
        if (when == QLatin1String("during"))
            act();
        download.commit();
    } catch (const KelvaneError &e) {
        failure = e.text();
    }

    QCOMPARE(failure, refusal);
    if (refusal.isEmpty())
        QCOMPARE(readFile(target), QByteArray("from the bucket"));
    else if (change == QLatin1String("delete"))
        QVERIFY(!QFileInfo::exists(target));
    else
        QCOMPARE(readFile(target), userContent);
    // Exactly one name may remain, or none after the user deleted the file: a leftover partial
    // file or .tmp file would make the list longer.
    QCOMPARE(entries(dir.filePath(QStringLiteral("docs"))),
             change == QLatin1String("delete") && !refusal.isEmpty() ? QStringList()
                                                                     : QStringList{QStringLiteral("a.txt")});
}

void TestDownloadTarget::replacedFilesKeepTheirMode_data()
{
    QTest::addColumn<uint>("mode");
    QTest::newRow("private") << 0600u;
    QTest::newRow("executable") << 0755u;
    QTest::newRow("group may write") << 0664u;
}

void TestDownloadTarget::replacedFilesKeepTheirMode()
{
#ifndef Q_OS_UNIX
    QSKIP("permission bits are a Unix notion");
#else
    QFETCH(uint, mode);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("tool.sh"));
    QVERIFY(writeFile(target, "old"));
    // chmod() is not narrowed by the umask as creation is: under 022, a file created with 0664
    // would come out as 0644. It runs before identityOf(), so the expectation describes the file
    // in its final state.
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
    const std::shared_ptr<const LocalFolder> root = LocalFolder::open(dir.path());

    DownloadTarget download(root, QStringLiteral("tool.sh"),
                            TargetExpectation::file(identityOf(root, QStringLiteral("tool.sh"))),
                            PartialRecord(QString(), QString()));
    download.open()->write("new content");
    download.commit();

    QCOMPARE(readFile(target), QByteArray("new content"));
    QCOMPARE(modeOf(target), mode);
    // A new file gets what new files get here, not the partial file's mode.
    DownloadTarget fresh(root, QStringLiteral("new.txt"), TargetExpectation::absent(),
                         PartialRecord(QString(), QString()));
    fresh.open()->write("n");
    fresh.commit();
    // The umask can be read here only by setting another, so it is put back at once. With 022 the
    // expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(modeOf(dir.filePath(QStringLiteral("new.txt"))), uint(0666 & ~mask));
#endif
}

void TestDownloadTarget::fileWithSeveralNamesIsWrittenInPlace()
{
#ifndef Q_OS_UNIX
    QSKIP("hard links are made with link(2) here");
#else
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    const QString other = dir.filePath(QStringLiteral("elsewhere/b.txt"));
    // Eighteen bytes against the three written later: without truncation the tail of the old
    // content would stay and show.
    QVERIFY(writeFile(target, "a long old content"));
    QVERIFY(QDir().mkpath(QFileInfo(other).absolutePath()));
    // Both names now lead to one file. Renaming a finished partial file over a.txt would part them
    // and leave b.txt with the old content, so this target has to be written in place.
    QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(other).constData()), 0);
    const std::shared_ptr<const LocalFolder> root = LocalFolder::open(dir.path());
    const FileIdentity before = identityOf(root, QStringLiteral("a.txt"));

    DownloadTarget download(root, QStringLiteral("a.txt"), TargetExpectation::file(before),
                            PartialRecord(QString(), QString()));
    download.open()->write("new");
    download.commit();

    // Both names see the new content, whole and no longer; still one file.
    QCOMPARE(readFile(target), QByteArray("new"));
    QCOMPARE(readFile(other), QByteArray("new"));
    // Just the file id is compared, since size and times change with the write.
    QCOMPARE(identityOf(root, QStringLiteral("a.txt")).fileId, before.fileId);
    QCOMPARE(entries(dir.path()), QStringList({QStringLiteral("a.txt"), QStringLiteral("elsewhere")}));
#endif
}

void TestDownloadTarget::unfinishedDownloadLeavesNothing()
{
    QTemporaryDir dir;
    // The record gets a folder of its own, so that it does not show up when the target's folder is
    // listed.
    QTemporaryDir cache;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.txt")), "mine"));
    const std::shared_ptr<const LocalFolder> root = LocalFolder::open(dir.path());
    const PartialRecord record(cache.path(), dir.path());
    {
        // The block ends without commit(), so the destructor alone has to take away the partial
        // file and its record.
        DownloadTarget download(root, QStringLiteral("a.txt"),
                                TargetExpectation::file(identityOf(root, QStringLiteral("a.txt"))), record);
        download.open()->write("half a bo");
        // On record and in use while it is written.
        const QStringList during = entries(dir.path());
        // The partial file and a.txt. A dot sorts before the letter a, so the partial file comes
        // first.
        QCOMPARE(during.size(), 2);
        const std::optional<QString> token = PartialRecord::tokenOf(during.first());
        QVERIFY2(token, qPrintable(during.first()));
        QVERIFY(PartialRecord::isInUse(*token));
        QCOMPARE(record.tokens(), QSet<QString>{*token});
    }
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("a.txt")});
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.txt"))), QByteArray("mine"));
    QVERIFY(record.tokens().isEmpty());
}

QTEST_GUILESS_MAIN(TestDownloadTarget)
#include "tst_downloadtarget.moc"
