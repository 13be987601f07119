// The file preview's listing over real folders: order, formats, symbols,
// links, failures, and a listing overtaken by another one; and the file
// manager started with the folder as one argument.
#include "preview/folderlisting.h"
#include "taskwait.h"
#include "utils/filemanager.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

// Parent folders are made first, because opening a file for writing does not create them. The size
// is set by resizing, so no content has to be written. A failed check leaves only this helper,
// with the failure recorded.
void writeFile(const QString &path, qint64 size = 1)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(size));
}

QStringList names(const FolderListing &listing)
{
    QStringList out;
    for (int i = 0; i < listing.rowCount(); ++i)
        out << listing.index(i).data(FolderListing::NameRole).toString();
    return out;
}

} // namespace

class TestFolderListing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows sit at the unit boundaries: 1023 is the last plain byte count, 1536 / 1024 gives
    // 1.5, and 1024 * 1024 is the first MB. KB and MB carry one decimal, GB two.
    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.00 GB";
        QTest::newRow("0") << qint64(0) << "0 B";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FolderListing::_formatSize(bytes), text);
    }

    void symbolsAndDates()
    {
        // A double suffix still counts as an archive, a name without a suffix gets the general
        // symbol, and an upper-case suffix is treated like a lower-case one.
        QCOMPARE(FolderListing::_fileIcon(QStringLiteral("archive.tar.gz")), QStringLiteral("folder_zip"));
        QCOMPARE(FolderListing::_fileIcon(QStringLiteral("README")), QStringLiteral("insert_drive_file"));
        QCOMPARE(FolderListing::_fileIcon(QStringLiteral("Photo.JPG")), QStringLiteral("image"));
        QCOMPARE(FolderListing::_fileIcon(QStringLiteral("main.cpp")), QStringLiteral("code"));
        // Seconds are cut off, not rounded: 08:07:59 stays 08:07. Month, day and hour are padded
        // to two digits.
        QCOMPARE(FolderListing::_formatDate(QDateTime(QDate(2024, 3, 5), QTime(8, 7, 59))),
                 QStringLiteral("2024-03-05 08:07"));
    }

    void foldersFirstThenByPathAndUpStopsAtTheTop()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("task"));
        writeFile(root + QStringLiteral("/B.txt"), 1536);
        writeFile(root + QStringLiteral("/a.txt"));
        writeFile(root + QStringLiteral("/z/inner.txt"));
#ifdef Q_OS_UNIX
        // The link's target lies beside the listed folder, not in it, so the listing meets it only
        // through the link.
        writeFile(dir.filePath(QStringLiteral("elsewhere/x.txt")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), root + QStringLiteral("/linked")));
#endif
        FolderListing listing;
        QAbstractItemModelTester tester(&listing, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A trailing separator makes the top no different.
        listing.selectRoot(root + QLatin1Char('/'));
        QTRY_VERIFY(!listing.loading());
        // The folder leads although "z" sorts last by name. Among the files case is set aside,
        // since by character code "B.txt" would come before "a.txt".
        QStringList expected{QStringLiteral("z"), QStringLiteral("a.txt"), QStringLiteral("B.txt")};
#ifdef Q_OS_UNIX
        expected.append(QStringLiteral("linked")); // a link is not a folder, and is not entered
        QCOMPARE(listing.index(3).data(FolderListing::IsFolderRole).toBool(), false);
#endif
        QCOMPARE(names(listing), expected);
        // The top is the folder given to selectRoot, not the root of the file system, so there is
        // no way up even though this folder has a parent on disk.
        QVERIFY(!listing.canGoUp());
        // The detail text joins its parts with a spaced dot. Only the first part, the size, is
        // compared: 1536 bytes were written to B.txt, which is row 2.
        QCOMPARE(listing.index(2)
                     .data(FolderListing::DetailRole)
                     .toString()
                     .section(QStringLiteral("  ·  "), 0, 0),
                 QStringLiteral("1.5 KB"));
        QCOMPARE(listing.index(0).data(FolderListing::SymbolRole).toString(), QStringLiteral("folder"));

        // The path comes from the row itself, as it would when a user enters a folder, so the test
        // also covers the form in which the listing hands out paths.
        listing.navigateTo(listing.index(0).data(FolderListing::PathRole).toString());
        QTRY_VERIFY(!listing.loading());
        QCOMPARE(names(listing), QStringList{QStringLiteral("inner.txt")});
        QVERIFY(listing.canGoUp());
        listing.navigateUp();
        QTRY_VERIFY(!listing.loading());
        QVERIFY(!listing.canGoUp());
        QCOMPARE(names(listing).first(), QStringLiteral("z"));
    }

    void failuresAreShownInsteadOfTheList()
    {
        QTemporaryDir dir;
        FolderListing listing;
        const QString missing = dir.filePath(QStringLiteral("gone"));
        listing.selectRoot(missing);
        QTRY_VERIFY(!listing.loading());
        QCOMPARE(listing.error(), QStringLiteral("目录不存在：") + missing);
        // The path moves to the requested folder even when it cannot be listed, so the error and
        // the path shown belong together.
        QCOMPARE(listing.currentPath(), missing);

        // A file where a folder should be cannot be read as one.
        writeFile(dir.filePath(QStringLiteral("plain")));
        listing.selectRoot(dir.filePath(QStringLiteral("plain")));
        QTRY_VERIFY(!listing.loading());
        // The prefix is seven characters long, so a longer text means that a reason follows it.
        // The reason itself is not compared, only printed on failure.
        QVERIFY2(listing.error().startsWith(QStringLiteral("读取目录失败：")) && listing.error().size() > 7,
                 qPrintable(listing.error()));
    }

    void aListingOvertakenIsDropped()
    {
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big"));
        // Enough files that the first listing is likely to be still at work when the second is
        // requested.
        for (int i = 0; i < 20000; ++i)
            writeFile(big + QStringLiteral("/f%1").arg(i));
        writeFile(dir.filePath(QStringLiteral("small/one.txt")));
        FolderListing listing;
        listing.selectRoot(big);
        listing.selectRoot(dir.filePath(QStringLiteral("small"))); // moved on before the first ended
        QTRY_VERIFY(!listing.loading());
        // The first listing ends too, and its answer must not land.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));
        // Delivers whatever the finished first listing posted to this thread; without this turn of
        // the event loop a wrongly accepted answer would go unseen.
        QCoreApplication::processEvents();
        QCOMPARE(names(listing), QStringList{QStringLiteral("one.txt")});
        QCOMPARE(listing.currentPath(), dir.filePath(QStringLiteral("small")));
    }

    void theFileManagerGetsTheFolderAsOneArgument()
    {
#ifndef Q_OS_UNIX
        QSKIP("The stand-in file manager is a shell script");
#else
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("args"));
        const QString fake = dir.filePath(QStringLiteral("fake-file-manager"));
        {
            // The inner block closes the script before it is started: buffered text must reach the
            // disk, and Linux can refuse to run a file that is still open for writing.
            QFile script(fake);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Written aside and moved into place: the record appears whole
            // or not at all to the test that waits for it.
            script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.toUtf8() + ".part' && mv '" +
                         record.toUtf8() + ".part' '" + record.toUtf8() + "'\n");
        }
        QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("KELVANE_FILE_MANAGER", fake.toUtf8());
        // The name holds spaces, both kinds of quotes, a command substitution and a semicolon.
        // Passed through a shell it would be split or evaluated, and the substitution would leave
        // a file behind, which is checked for below.
        const QString odd = dir.filePath(QStringLiteral("a b \"q\" 'x' $(touch pwned) ;ls"));
        writeFile(odd + QStringLiteral("/inside.txt"));
        // A file: its folder.
        QCOMPARE(FolderListing::folderToOpen(odd + QStringLiteral("/inside.txt")),
                 QDir::toNativeSeparators(odd));
        // A folder is returned as it was given, while the file above leads to the folder that
        // holds it.
        QCOMPARE(FolderListing::folderToOpen(odd), odd);
        QCOMPARE(waitForTask(openFolderInFileManager(odd)), std::nullopt);
        // The task can end before the started program has written anything, so the record is
        // waited for separately.
        QTRY_VERIFY(QFile::exists(record));
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The script prints its argument count, then each argument on its own line. "1" followed
        // by the exact name shows that nothing was split, added or changed.
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("1\n") + odd + QLatin1Char('\n'));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));

        // A missing program is named, and so is the package that brings the
        // desktop's own.
        const QString missing = dir.filePath(QStringLiteral("no-such-program"));
        // The variable is changed between calls in the same process, so each call has to see its
        // current value.
        qputenv("KELVANE_FILE_MANAGER", missing.toUtf8());
        QCOMPARE(waitForTask(openFolderInFileManager(odd)),
                 std::optional(QStringLiteral("找不到程序 ") + missing));
        qunsetenv("KELVANE_FILE_MANAGER");
        // Kept so that the loop below can extend the real search path and the end of the test can
        // put it back.
        const QByteArray path = qgetenv("PATH");
        // The temporary folder holds no xdg-open, so the lookup fails even on a machine where it
        // is installed.
        qputenv("PATH", dir.path().toUtf8());
        QCOMPARE(waitForTask(openFolderInFileManager(odd)),
                 std::optional(QStringLiteral("找不到程序 xdg-open，请安装 xdg-utils 软件包")));

        // A handler that ends in failure is named with its code, and what
        // xdg-open's codes mean is said.
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        // Pairs of exit code and expected message. Codes 3 and 4 carry an explanation, 7 only its
        // number, and the empty text for 0 stands for success.
        for (const auto &[code, said] :
             {std::pair{
                  3, QStringLiteral("xdg-open 以代码 3 结束（找不到可打开文件夹的程序，请安装文件管理器）")},
              std::pair{4, QStringLiteral("xdg-open 以代码 4 结束（文件管理器未能打开文件夹）")},
              std::pair{7, QStringLiteral("xdg-open 以代码 7 结束")}, std::pair{0, QString()}}) {
            QFile handler(bin + QStringLiteral("/xdg-open"));
            QVERIFY(handler.open(QIODevice::WriteOnly | QIODevice::Truncate));
            handler.write("#!/bin/sh\nexit " + QByteArray::number(code) + "\n");
            // Closed before it is run, for the same reason as the script above; the next round
            // rewrites the file with another code.
            handler.close();
            QVERIFY(QFile::setPermissions(handler.fileName(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            qputenv("PATH", bin.toUtf8() + ':' + path);
            // An empty expected text becomes nullopt, because success is reported as no message at
            // all and not as an empty one.
            QCOMPARE(waitForTask(openFolderInFileManager(odd)),
                     said.isEmpty() ? std::nullopt : std::optional(said));
        }
        qputenv("PATH", path);
#endif
    }
};

// No display is needed; the core application supplies the event loop for the waits and for
// starting programs.
QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
