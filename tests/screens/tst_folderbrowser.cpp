// The program's own folder picker over real folders: which sub-folders it
// lists and in what order, going up, typed paths, and a listing overtaken by
// another one.
#include "tasks/folderbrowser.h"
#include "testplatform.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

QStringList names(const FolderBrowser &browser)
{
    QStringList out;
    for (int i = 0; i < browser.rowCount(); ++i)
        out << browser.index(i).data(FolderBrowser::NameRole).toString();
    return out;
}

void listed(FolderBrowser &browser)
{
    QTRY_VERIFY(!browser.loading());
}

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
        for (const char *name : {"b", "A", "a10", "a2", "照片", "图片", ".hidden", "empty"})
            QVERIFY(root.mkdir(QString::fromUtf8(name)));
        QFile file(root.filePath(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("b")), root.filePath(QStringLiteral("link-to-b"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("file.txt")),
                            root.filePath(QStringLiteral("link-to-file"))));

        FolderBrowser browser;
        QAbstractItemModelTester tester(&browser, QAbstractItemModelTester::FailureReportingMode::QtTest);
        browser.open(dir.path());
        QCOMPARE(browser.currentPath(), native(dir.path()));
        listed(browser);
        // Folders only, hidden ones left out, a link to a folder kept; in
        // the file preview's order whatever the locale the test runs in:
        // lower-cased, by character code.
        QStringList expected{QStringLiteral("A"), QStringLiteral("a10"), QStringLiteral("a2"),
                             QStringLiteral("b"), QStringLiteral("empty")};
        if (TestPlatform::fileLinkMakesSymbolicLinks())
            expected.append(QStringLiteral("link-to-b"));
        expected << QStringLiteral("图片") << QStringLiteral("照片");
        QCOMPARE(names(browser), expected);
        QCOMPARE(
            browser.index(expected.indexOf(QStringLiteral("照片"))).data(FolderBrowser::PathRole).toString(),
            native(root.filePath(QStringLiteral("照片"))));
        QVERIFY(browser.listError().isEmpty());

        // An empty folder is shown, and stays the one to choose.
        browser.open(root.filePath(QStringLiteral("empty")));
        listed(browser);
        QCOMPARE(browser.count(), 0);
        QCOMPARE(browser.currentPath(), native(root.filePath(QStringLiteral("empty"))));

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
        browser.goUp();
        QCOMPARE(browser.currentPath(), before);
        browser.open(QDir::homePath());
        QVERIFY(browser.canGoUp());
    }

    // A new folder is made in the folder shown and shown; a name that cannot
    // be one, or is taken, is refused with why, and nothing is made.
    void newFolders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("made");
        QTest::newRow("plain") << QStringLiteral("新项目") << QString() << QStringLiteral("新项目");
        QTest::newRow("trimmed") << QStringLiteral("  报告 2026 ") << QString()
                                 << QStringLiteral("报告 2026");
        QTest::newRow("empty") << QStringLiteral("  ") << QStringLiteral("请输入文件夹名称") << QString();
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("文件夹名称无效") << QString();
        const QString forbidden = QStringLiteral("文件夹名称不能包含 \\ / : * ? \" < > | 等字符");
        for (const char *bad : {"a/b", "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "a\tb"})
            QTest::addRow("%s", bad) << QString::fromLatin1(bad) << forbidden << QString();
        QTest::newRow("a folder's name")
            << QStringLiteral("已有") << QStringLiteral("已有同名的文件夹或文件") << QString();
        QTest::newRow("a file's name")
            << QStringLiteral("说明.txt") << QStringLiteral("已有同名的文件夹或文件") << QString();
    }
    void newFolders()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QFETCH(QString, made);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("已有")));
        QFile file(dir.filePath(QStringLiteral("说明.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        FolderBrowser browser;
        browser.open(dir.path());
        listed(browser);
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        QCOMPARE(browser.makeFolder(name), error);
        listed(browser);
        if (made.isEmpty()) {
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
            QCOMPARE(browser.currentPath(), native(dir.path()));
        } else {
            QVERIFY(QFileInfo(dir.filePath(made)).isDir());
            QCOMPARE(browser.currentPath(), native(dir.filePath(made)));
            QCOMPARE(browser.count(), 0);
        }
    }

    void typedPaths_data()
    {
        QTest::addColumn<QString>("typed"); // "<dir>" stands for the test's folder
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown"); // the folder shown after it, "<dir>" as above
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
        const auto expand = [&](QString s) {
            return s.replace(QStringLiteral("<dir>"), dir.path())
                .replace(QStringLiteral("<start>"), dir.filePath(QStringLiteral("start")))
                .replace(QStringLiteral("<home>"), QDir::homePath());
        };
        FolderBrowser browser;
        browser.open(dir.filePath(QStringLiteral("start")));
        listed(browser);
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
        for (int i = 0; i < 3000; ++i)
            QVERIFY(root.mkpath(QStringLiteral("big/%1").arg(i)));
        QVERIFY(root.mkpath(QStringLiteral("small/only")));
        FolderBrowser browser;
        browser.open(root.filePath(QStringLiteral("big")));
        browser.open(root.filePath(QStringLiteral("small")));
        listed(browser);
        // The first listing ends too, and its answer must not land.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));
        QCoreApplication::processEvents();
        QCOMPARE(browser.currentPath(), native(root.filePath(QStringLiteral("small"))));
        QCOMPARE(names(browser), QStringList{QStringLiteral("only")});
    }

    void placesLeadToTheUsualFolders()
    {
        FolderBrowser browser;
        const QVariantList places = browser.places();
        QVERIFY(places.size() >= 2);
        const QVariantMap home = places.first().toMap();
        QCOMPARE(home.value(QStringLiteral("name")).toString(), QStringLiteral("主文件夹"));
        QCOMPARE(home.value(QStringLiteral("path")).toString(), native(QDir::homePath()));
        bool hasRoot = false;
        for (const QVariant &p : places) {
            const QString path = p.toMap().value(QStringLiteral("path")).toString();
            QVERIFY2(QFileInfo(path).isDir(), qPrintable(path));
            hasRoot = hasRoot || QDir(path).isRoot();
        }
        QVERIFY(hasRoot);
    }
};

QTEST_GUILESS_MAIN(TestFolderBrowser)
#include "tst_folderbrowser.moc"
