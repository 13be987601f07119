// The program's own folder picker over real folders: which sub-folders it
// lists and in what order, going up, typed paths, and a listing overtaken by
// another one.
#include "tasks/folderbrowser.h"
#include "testplatform.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

// Rows are read in model order, so comparing the result with a list checks the sequence as well as
// the contents. An empty model gives an empty list.
QStringList names(const FolderBrowser &browser)
{
    QStringList out;
    for (int i = 0; i < browser.rowCount(); ++i)
        out << browser.index(i).data(FolderBrowser::NameRole).toString();
    return out;
}

// Keeps the event loop running until the loading flag drops, which lets the listing's answer
// arrive. Call it after every open, goTo or goUp and before reading rows. On a timeout the failure
// is recorded, but the macro returns only from this helper, so the caller carries on.
void listed(FolderBrowser &browser)
{
    QTRY_VERIFY(!browser.loading());
}

// QDir and QTemporaryDir give forward slashes while the browser reports paths with the platform's
// separators, so an expected path goes through here before it is compared.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

class TestFolderBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsVisibleSubfoldersAsAPersonReadsThem()
    {
        QTemporaryDir dir;
        QDir root(dir.path());
        // Created out of order on purpose. Compared as plain text, "a10" would come before "a2"
        // because '1' is below '2'; the expected order has 2 before 10.
        for (const char *name : {"b", "A", "a10", "a2", "照片", "图片", ".hidden", "empty"})
            QVERIFY(root.mkdir(QString::fromUtf8(name)));
        QFile file(root.filePath(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("b")), root.filePath(QStringLiteral("link-to-b"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("file.txt")),
                            root.filePath(QStringLiteral("link-to-file"))));

        FolderBrowser browser;
        // Attached before the first open, so it watches the model's changes during every listing
        // below and reports a broken model rule as a test failure.
        QAbstractItemModelTester tester(&browser, QAbstractItemModelTester::FailureReportingMode::QtTest);
        browser.open(dir.path());
        // Checked before waiting: open changes the path at once, and only the rows come later.
        QCOMPARE(browser.currentPath(), native(dir.path()));
        listed(browser);
        // Folders only, hidden ones left out, a link to a folder kept; in
        // Chinese order whatever the locale the test runs in: Chinese names
        // by their reading (tu before zhao), before the others with ICU and
        // after them with Windows' collation; the others with case aside and
        // numbers by value.
        const QStringList chinese{QStringLiteral("图片"), QStringLiteral("照片")};
        QStringList others{QStringLiteral("A"), QStringLiteral("a2"), QStringLiteral("a10"),
                           QStringLiteral("b"), QStringLiteral("empty")};
        // Where QFile::link makes something other than a symbolic link, the entry is no folder to
        // the listing and must be absent, which leaves seven names instead of eight.
        if (TestPlatform::fileLinkMakesSymbolicLinks())
            others.append(QStringLiteral("link-to-b"));
        const QStringList expected =
            TestPlatform::chineseCollationPutsHanFirst() ? chinese + others : others + chinese;
        QCOMPARE(names(browser), expected);
        // The row is looked up because it depends on the collation: 1 with Chinese names first,
        // otherwise 6, or 7 when the link is listed. This relies on the names having just been
        // found equal to the expected list.
        QCOMPARE(
            browser.index(expected.indexOf(QStringLiteral("照片"))).data(FolderBrowser::PathRole).toString(),
            native(root.filePath(QStringLiteral("照片"))));
        QVERIFY(browser.listError().isEmpty());

        // An empty folder is shown, and stays the one to choose.
        browser.open(root.filePath(QStringLiteral("empty")));
        listed(browser);
        QCOMPARE(browser.count(), 0);
        QCOMPARE(browser.currentPath(), native(root.filePath(QStringLiteral("empty"))));

        // Going up starts a new listing, so it needs its own wait. The full count afterwards shows
        // that the parent's rows replaced the empty list.
        browser.goUp();
        listed(browser);
        QCOMPARE(browser.currentPath(), native(dir.path()));
        QCOMPARE(browser.count(), expected.size());
    }

    void goingUpStopsAtTheRoot()
    {
        FolderBrowser browser;
        browser.open(QDir::rootPath());
        listed(browser);
        QVERIFY(!browser.canGoUp());
        const QString before = browser.currentPath();
        // At the root this must change nothing, so the path is compared right away, without
        // waiting for a listing.
        browser.goUp();
        QCOMPARE(browser.currentPath(), before);
        // canGoUp follows from the path alone, so it is read while the home folder may still be
        // loading. The check needs a home folder that is not itself the root.
        browser.open(QDir::homePath());
        QVERIFY(browser.canGoUp());
    }

    void typedPaths_data()
    {
        QTest::addColumn<QString>("typed"); // "<dir>" stands for the test's folder
        // The text goTo returns; empty means the path was accepted. Each row with an error also
        // expects the browser to stay in its starting folder.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown"); // the folder shown after it, "<dir>" as above
        // Two spaces count as no input, so the answer is the request for a path and not the
        // complaint about a relative one.
        QTest::newRow("empty") << "  "
                               << "请输入文件夹路径"
                               << "<start>";
        QTest::newRow("relative") << "some/folder"
                                  << "请输入完整路径（从根目录或盘符开始）"
                                  << "<start>";
        QTest::newRow("missing") << "<dir>/missing"
                                 << "文件夹不存在"
                                 << "<start>";
        QTest::newRow("a file") << "<dir>/file.txt"
                                << "这不是文件夹"
                                << "<start>";
        QTest::newRow("a folder") << "<dir>/sub"
                                  << ""
                                  << "<dir>/sub";
        // Both the outer spaces and the last separator must go: "  <dir>/sub/ " ends up as
        // "<dir>/sub".
        QTest::newRow("padded, trailing separator") << "  <dir>/sub/ "
                                                    << ""
                                                    << "<dir>/sub";
        QTest::newRow("dots") << "<dir>/sub/../sub/."
                              << ""
                              << "<dir>/sub";
        QTest::newRow("home") << "~"
                              << ""
                              << "<home>";
    }
    void typedPaths()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("start")));
        QFile file(dir.filePath(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Takes its text by value, so the replacements leave the fetched row untouched. Text
        // without a placeholder passes through unchanged: "~" reaches goTo as typed, and turning
        // it into the home folder is the browser's work.
        const auto expand = [&](QString s) {
            return s.replace(QStringLiteral("<dir>"), dir.path())
                .replace(QStringLiteral("<start>"), dir.filePath(QStringLiteral("start")))
                .replace(QStringLiteral("<home>"), QDir::homePath());
        };
        FolderBrowser browser;
        // Settled in a known folder first, so that a refused path can be seen to leave the browser
        // where it was.
        browser.open(dir.filePath(QStringLiteral("start")));
        listed(browser);
        // The verdict is returned directly, before any listing has ended; the wait after it is for
        // the rows of an accepted path.
        QCOMPARE(browser.goTo(expand(typed)), error);
        listed(browser);
        QCOMPARE(browser.currentPath(), native(QDir::cleanPath(expand(shown))));
    }

    // Only the latest listing counts: the user moved on.
    void aListingOvertakenByAnotherIsDropped()
    {
        QTemporaryDir dir;
        QDir root(dir.path());
        QVERIFY(root.mkpath(QStringLiteral("big")));
        // Many entries make it likely that this listing is still running when the next one is
        // asked for.
        for (int i = 0; i < 3000; ++i)
            QVERIFY(root.mkpath(QStringLiteral("big/%1").arg(i)));
        QVERIFY(root.mkpath(QStringLiteral("small/only")));
        FolderBrowser browser;
        browser.open(root.filePath(QStringLiteral("big")));
        // No events are processed between the two calls, so an answer from the first that is
        // queued for this thread cannot be delivered before the second has begun.
        browser.open(root.filePath(QStringLiteral("small")));
        listed(browser);
        // The first listing ends too, and its answer must not land.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));
        // waitForDone blocks without running the event loop. A late answer posted to this thread
        // would still sit in the queue, and the checks below would pass without having tested
        // anything.
        QCoreApplication::processEvents();
        QCOMPARE(browser.currentPath(), native(root.filePath(QStringLiteral("small"))));
        QCOMPARE(names(browser), QStringList{QStringLiteral("only")});
    }

    void placesLeadToTheUsualFolders()
    {
        FolderBrowser browser;
        const QVariantList places = browser.places();
        // Guards the call to first() below, which needs a list that is not empty. The two expected
        // at least are the home folder and a root.
        QVERIFY(places.size() >= 2);
        const QVariantMap home = places.first().toMap();
        QCOMPARE(home.value(QStringLiteral("name")).toString(), QStringLiteral("主文件夹"));
        QCOMPARE(home.value(QStringLiteral("path")).toString(), native(QDir::homePath()));
        bool hasRoot = false;
        for (const QVariant &p : places) {
            const QString path = p.toMap().value(QStringLiteral("path")).toString();
            // Each place must exist as a folder on the machine running the test; the failing path
            // is printed, since the loop alone would not tell which it was.
            QVERIFY2(QFileInfo(path).isDir(), qPrintable(path));
            hasRoot = hasRoot || QDir(path).isRoot();
        }
        QVERIFY(hasRoot);
    }
};

// Runs with a core application and no display, which still provides the event loop that the waits
// depend on.
QTEST_GUILESS_MAIN(TestFolderBrowser)
#include "tst_folderbrowser.moc"
