// The download pass of real sync runs: a SyncEngine against the local
// OSS-compatible server over real sockets, with real folders on disk. What
// lands where, what it replaces and what it leaves alone.

#include "backgroundrun.h"
#include "enginerig.h"
#include "services/sync/syncengine.h"
#include "testplatform.h"
#include "testrecords.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

// Each test builds its own EngineRig, so objects on the server and files on disk do not carry over
// from one slot to the next. A test seeds both sides, runs one or more tasks, then compares three
// things: the log message with its counts, the files left on disk and, where it matters, the
// requests the server saw.
class TestDownloadPass : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void folderMarkersAreNoEntries();
    void missingFolderScansEmptyAndIsCreatedByDownload();
    void multipartObjectIsComparedByItsCrc();
    void downloadNeverWritesThroughALink();
    void cancelStopsADownloadAndLeavesNoPartialFile();
    void compressedObjectIsNeverUnpackedOrUploadedOver();
    void downloadLeavesAloneWhatChangedSinceTheScan_data();
    void downloadLeavesAloneWhatChangedSinceTheScan();
    void replacedFilesKeepModeAndReadOnlyOnesStay();
};

// Failures that persist are tried again at once; the limits stay real.
void TestDownloadPass::initTestCase()
{
    // Called on the class rather than on a rig, and from initTestCase, which Qt Test runs before
    // the first test, so it is in force when the first engine is built.
    EngineRig::retryAtOnce();
}

void TestDownloadPass::folderMarkersAreNoEntries()
{
    EngineRig rig;
    QVERIFY(rig.started);
    rig.server.putObject(kTestBucket, QStringLiteral("backup/"), {});
    rig.server.putObject(kTestBucket, QStringLiteral("backup/sub/"), {});
    rig.server.putObject(kTestBucket, QStringLiteral("backup/a.txt"), "a");

    // The map builder is static and is checked here without a run. With the prefix cut off,
    // "backup/" leaves an empty name and must vanish, while "backup/a.txt" leaves "a.txt".
    const QList<OssObject> listed = {{QStringLiteral("backup/"), md5Hex({})},
                                     {QStringLiteral("backup/a.txt"), md5Hex("a")}};
    const RemoteObjectMap map = SyncEngine::_buildRemoteObjectMap(listed, QStringLiteral("backup/"));
    QCOMPARE(map.size(), 1);
    QCOMPARE(map.entries().first().key, QStringLiteral("a.txt"));
    // The entry is keyed by the path relative to the prefix, but its value keeps the full object
    // key, which is what a request to the server needs.
    QCOMPARE(map.entries().first().value.key, QStringLiteral("backup/a.txt"));

    const QString data = rig.folder(QStringLiteral("data"));
    const SyncLog log = rig.run(testTask(data, SyncDirection::Download, QStringLiteral("backup/")));
    // Three objects lie under the prefix, yet the counts add up to one: markers are neither
    // downloaded nor counted as skipped.
    QCOMPARE(log.message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    // The marker "backup/sub/" does not create an empty "sub" folder either.
    QCOMPARE(entriesUnder(data), QStringList({QStringLiteral("a.txt")}));

    // The same again passes over the marker of the sub-folder on every run.
    const SyncLog again = rig.run(testTask(data, SyncDirection::Download, QStringLiteral("backup/")));
    QCOMPARE(again.message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1"));
}

void TestDownloadPass::missingFolderScansEmptyAndIsCreatedByDownload()
{
    EngineRig rig;
    QVERIFY(rig.started);
    rig.server.putObject(kTestBucket, QStringLiteral("p/top.txt"), "top");
    rig.server.putObject(kTestBucket, QStringLiteral("p/sub/deeper/leaf.txt"), "leaf");
    const QString missing = rig.folder(QStringLiteral("not/there/yet"));

    const SyncLog up = rig.run(testTask(missing, SyncDirection::Upload, QStringLiteral("p")));
    // A folder that does not exist scans as an empty one, so the upload run succeeds with nothing
    // to do instead of failing. The two remote objects stay, as the download below shows by
    // fetching both.
    QCOMPARE(up.message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 0"));
    // Only a download may create the folder; an upload run must leave the disk as it was.
    QVERIFY(!QFileInfo::exists(missing));

    const SyncLog down = rig.run(testTask(missing, SyncDirection::Download, QStringLiteral("p")));
    QCOMPARE(down.message, QStringLiteral("同步成功: 上传 0, 下载 2, 跳过 0"));
    // The list is compared whole, so it also fixes the order: scan, listing, then files by path.
    // "sub/deeper/leaf.txt" comes before "top.txt" although it was stored second.
    QCOMPARE(rig.progress, QStringList({kScanning, kListing, QStringLiteral("下载: sub/deeper/leaf.txt"),
                                        QStringLiteral("下载: top.txt")}));
    QCOMPARE(readFile(missing + QStringLiteral("/sub/deeper/leaf.txt")), "leaf");
    QCOMPARE(readFile(missing + QStringLiteral("/top.txt")), "top");
}

void TestDownloadPass::multipartObjectIsComparedByItsCrc()
{
    // The ETag of an object uploaded in parts is no MD5: its CRC-64, read
    // once with a HEAD, tells that it holds what the file holds.
    EngineRig rig;
    QVERIFY(rig.started);
    const QByteArray content(300'000, 'm');
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/big.bin"), content);
    rig.server.putObject(kTestBucket, QStringLiteral("big.bin"), content);
    rig.server.makeMultipart(kTestBucket, QStringLiteral("big.bin"));

    for (int round = 0; round < 2; ++round) {
        // Requests are cleared in each round so that the count below belongs to that round alone.
        rig.server.clearRequests();
        const SyncLog log = rig.run(testTask(data, SyncDirection::Download));
        QCOMPARE(log.message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1"));
        QCOMPARE(readFile(data + QStringLiteral("/big.bin")), content);
        // The first round needs one request to learn the CRC, and the second needs none: what was
        // learned has to survive from one run to the next while file and object stay the same.
        QCOMPARE(transfers(rig.server).size(), round == 0 ? 1 : 0);
    }
    const SyncLog settled = rig.run(testTask(data, SyncDirection::Upload));
    QCOMPARE(settled.message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1"));
    // The part suffix is still there, so the object was not sent again; a single PUT would have
    // given it a plain MD5 as its ETag.
    QVERIFY(rig.server.objectEtag(kTestBucket, QStringLiteral("big.bin")).endsWith(QLatin1String("-3\"")));

    // Until the file changes: then it is sent, and its object is a single PUT.
    writeFile(data + QStringLiteral("/big.bin"), QByteArray(300'000, 'n'));
    // The new content has the same length, 300,000 bytes, so a comparison by size alone would miss
    // the change.
    const SyncLog replaced = rig.run(testTask(data, SyncDirection::Upload));
    QCOMPARE(replaced.message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 0"));
    // An ETag comes in quotes and its hex digits may be upper case, so both are evened out before
    // it is compared with the MD5.
    QCOMPARE(rig.server.objectEtag(kTestBucket, QStringLiteral("big.bin")).remove(QLatin1Char('"')).toLower(),
             md5Hex(QByteArray(300'000, 'n')));
}

void TestDownloadPass::downloadNeverWritesThroughALink()
{
#ifndef Q_OS_UNIX
    QSKIP("Symbolic links need rights on Windows that tests do not have");
#else
    EngineRig rig;
    QVERIFY(rig.started);
    const QString elsewhere = rig.folder(QStringLiteral("elsewhere"));
    writeFile(elsewhere + QStringLiteral("/victim.txt"), "victim");
    const QString real = rig.folder(QStringLiteral("real"));
    QVERIFY(QDir().mkpath(real));
    // Four links are laid out: "sub" to an existing folder, "notes.txt" to an existing file,
    // "gone.txt" to a missing file and "dangling" to a missing folder. The folder has to exist
    // first, because QFile::link does not create parent folders.
    QVERIFY(QFile::link(elsewhere, real + QStringLiteral("/sub")));
    QVERIFY(QFile::link(elsewhere + QStringLiteral("/victim.txt"), real + QStringLiteral("/notes.txt")));
    QVERIFY(QFile::link(rig.folder(QStringLiteral("absent.txt")), real + QStringLiteral("/gone.txt")));
    QVERIFY(QFile::link(rig.folder(QStringLiteral("nowhere")), real + QStringLiteral("/dangling")));
    // The task folder itself may be a link: users point tasks at one on purpose.
    const QString data = rig.folder(QStringLiteral("task"));
    QVERIFY(QFile::link(real, data));
    // Four of the six keys would pass through a link, either as the file itself or as a folder on
    // the way. "ok.txt" and "new/deep/x.txt" do not, and show that a refusal does not end the run.
    for (const char *key :
         {"sub/planted.txt", "notes.txt", "gone.txt", "dangling/x.txt", "ok.txt", "new/deep/x.txt"})
        rig.server.putObject(kTestBucket, QStringLiteral("p/") + QString::fromLatin1(key),
                             QByteArray("remote ") + key);
    rig.server.clearRequests();

    const SyncLog log = rig.run(testTask(data, SyncDirection::Download, QStringLiteral("p")));

    const QStringList lines = log.message.split(QLatin1Char('\n'));
    // One summary line, then one line for each of the four refused keys.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QStringLiteral("同步完成（有错误）: 上传 0, 下载 2, 跳过 0"));
    const QStringList refused = {QStringLiteral("dangling/x.txt"), QStringLiteral("gone.txt"),
                                 QStringLiteral("notes.txt"), QStringLiteral("sub/planted.txt")};
    for (int i = 0; i < refused.size(); ++i)
        QVERIFY2(lines.at(i + 1).startsWith(QStringLiteral("下载失败 ") + refused.at(i) +
                                            QStringLiteral(": Refused: ")) &&
                     lines.at(i + 1).contains(QLatin1String("is a symbolic link or junction")),
                 qPrintable(lines.at(i + 1)));
    // Nothing outside the folder changed, and the links are as they were.
    QCOMPARE(entriesUnder(elsewhere), QStringList{QStringLiteral("victim.txt")});
    QCOMPARE(readFile(elsewhere + QStringLiteral("/victim.txt")), "victim");
    // Opening a dangling link for writing creates its target, so a target that is still missing
    // shows that nothing was written through the link.
    QVERIFY(!QFileInfo::exists(rig.folder(QStringLiteral("absent.txt"))));
    QVERIFY(!QFileInfo::exists(rig.folder(QStringLiteral("nowhere"))));
    // Replacing the link itself with a regular file or folder would also be wrong, and would leave
    // "elsewhere" untouched; hence the look at the link targets.
    QCOMPARE(QFileInfo(real + QStringLiteral("/sub")).symLinkTarget(), elsewhere);
    QCOMPARE(QFileInfo(real + QStringLiteral("/notes.txt")).symLinkTarget(),
             elsewhere + QStringLiteral("/victim.txt"));
    // isSymLink is asked because exists() follows the link and would be false here with or without
    // it.
    QVERIFY(QFileInfo(real + QStringLiteral("/gone.txt")).isSymLink());
    // The others still came down, through the linked task folder.
    QCOMPARE(readFile(real + QStringLiteral("/ok.txt")), "remote ok.txt");
    QCOMPARE(readFile(real + QStringLiteral("/new/deep/x.txt")), "remote new/deep/x.txt");
    QCOMPARE(transfers(rig.server).size(), 2); // the refused keys are never fetched
#endif
}

void TestDownloadPass::cancelStopsADownloadAndLeavesNoPartialFile()
{
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/big.bin"), "the user's own version");
    rig.server.putObject(kTestBucket, QStringLiteral("big.bin"), QByteArray(1 << 20, 'r'));
    // The object is 1,048,576 bytes and stalls after 100,000, so the cancel is sure to arrive in
    // the middle of the body.
    rig.server.stallDownloadAfter(QStringLiteral("big.bin"), 100'000);

    // Declared before "running", so it is destroyed after it: the background run was handed its
    // address.
    BackgroundRun run;
    auto running = runInBackground(rig.engine.get(), testTask(data, SyncDirection::Download), &run);
    // The partial file is there while the body trickles in.
    QTRY_VERIFY_WITH_TIMEOUT(entriesUnder(data).size() == 2, 5000);
    QVERIFY(!run.ended);
    // The first entry is the partial file because names are listed in order and '.' sorts before
    // the 'b' of "big.bin".
    const QString partial = entriesUnder(data).first();
    QVERIFY2(partial.startsWith(QLatin1String(".kelvane-")) && partial.endsWith(QLatin1String(".part")),
             qPrintable(partial));

    QElapsedTimer clock;
    clock.start();
    // The partial file must be gone when this call returns: the next check does not wait, while
    // the end of the run may come a little later.
    rig.engine->cancelAll();
    QCOMPARE(entriesUnder(data), QStringList{QStringLiteral("big.bin")}); // removed at once
    QTRY_VERIFY_WITH_TIMEOUT(run.ended, 2000);
    QVERIFY(run.cancelled);
    // The 2000 ms above only bound the waiting. The real demand is that the run ends within a
    // second of the cancel, although the server is still holding back the body.
    QVERIFY(clock.elapsed() < 1000);
    // Checked again after the end, since a late write or clean-up of the run could still have
    // brought a file back or touched the user's own.
    QCOMPARE(entriesUnder(data), QStringList{QStringLiteral("big.bin")});
    QCOMPARE(readFile(data + QStringLiteral("/big.bin")), "the user's own version");
}

void TestDownloadPass::downloadLeavesAloneWhatChangedSinceTheScan_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<bool>("existed"); // the file was there when the folder was scanned
    QTest::addColumn<QString>("when"); // "listing": before its turn; "transfer": while the object came down

    // Three cases at two moments give six rows. The text streamed as "when" is a C string, which
    // Qt Test stores as a QString, matching the column type.
    for (const char *when : {"listing", "transfer"}) {
        QTest::addRow("download, a file appears, %s", when) << SyncDirection::Download << false << when;
        QTest::addRow("download, the file is edited, %s", when) << SyncDirection::Download << true << when;
        QTest::addRow("two-way, a file appears, %s", when) << SyncDirection::Bidirectional << false << when;
    }
}

void TestDownloadPass::downloadLeavesAloneWhatChangedSinceTheScan()
{
    QFETCH(SyncDirection, direction);
    QFETCH(bool, existed);
    QFETCH(QString, when);
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    if (existed)
        writeFile(data + QStringLiteral("/a.txt"), "local a, as scanned");
    rig.server.putObject(kTestBucket, QStringLiteral("p/a.txt"), "remote a");
    // "b.txt" is left alone by the edit and must come down in each row, which shows that the
    // conflict costs only the one file.
    rig.server.putObject(kTestBucket, QStringLiteral("p/b.txt"), "remote b");
    if (when == QLatin1String("transfer"))
        rig.server.delayKey(QStringLiteral("p/a.txt"), 600);

    const QByteArray users = "the user's new work";
    // The flag keeps the edit to a single write even if a phase is reported more than once, and
    // lets the test prove afterwards that the edit took place.
    bool edited = false;
    const auto edit = [&] {
        if (!edited)
            writeFile(data + QStringLiteral("/a.txt"), users);
        edited = true;
    };
    const SyncLog log =
        rig.run(testTask(data, direction, QStringLiteral("p")), QStringLiteral("test-secret"),
                [&](const SyncProgress &p) {
                    // Listing is reported after the scan, so the engine has already recorded the
                    // old state, or the absence, of "a.txt" when the file is written.
                    if (when == QLatin1String("listing") && p.phase == SyncProgress::Phase::Listing)
                        edit();
                    // After its target was judged, while the answer is on its way.
                    if (when == QLatin1String("transfer") && p.phase == SyncProgress::Phase::Downloading &&
                        p.path == QLatin1String("a.txt"))
                        QTimer::singleShot(250, edit);
                });

    // Without this, a phase that was never reported would leave the test comparing a run in which
    // nothing had changed.
    QVERIFY(edited);
    // The one download is "b.txt". The conflicting file shows up as an error and in none of the
    // three counts.
    QCOMPARE(log.message,
             QStringLiteral(
                 "同步完成（有错误）: 上传 0, 下载 1, 跳过 0\n下载失败 a.txt: 本地文件在同步期间被修改"));
    QCOMPARE(readFile(data + QStringLiteral("/a.txt")), users);
    QCOMPARE(readFile(data + QStringLiteral("/b.txt")), "remote b");
    // The object of "a.txt" may already have been fetched when the conflict is noticed, so its
    // partial file has to be removed as well.
    QCOMPARE(entriesUnder(data), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

void TestDownloadPass::replacedFilesKeepModeAndReadOnlyOnesStay()
{
#ifndef Q_OS_UNIX
    QSKIP("permission bits and link(2) are Unix notions");
#else
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/tool.sh"), "old tool");
    writeFile(data + QStringLiteral("/ro.txt"), "mine, protected");
    writeFile(data + QStringLiteral("/linked.txt"), "old linked");
    QVERIFY(QDir().mkpath(data + QStringLiteral("/other")));
    // A hard link gives one file two names, "linked.txt" and "other/also.txt". The folder "other"
    // has to exist before the call.
    QCOMPARE(::link(QFile::encodeName(data + QStringLiteral("/linked.txt")).constData(),
                    QFile::encodeName(data + QStringLiteral("/other/also.txt")).constData()),
             0);
    // 0750 is a mode that a newly created file would not get by default, so finding it later means
    // it was carried over.
    QCOMPARE(::chmod(QFile::encodeName(data + QStringLiteral("/tool.sh")).constData(), 0750), 0);
    // Renaming a new file over this one needs write access to the folder, not to the file, so the
    // system would not stop it: the engine has to look at the mode itself.
    QCOMPARE(::chmod(QFile::encodeName(data + QStringLiteral("/ro.txt")).constData(), 0444), 0);
    for (const char *name : {"tool.sh", "ro.txt", "linked.txt"})
        rig.server.putObject(kTestBucket, QString::fromLatin1(name), QByteArray("new ") + name);

    const SyncLog log = rig.run(testTask(data, SyncDirection::Download));

    QCOMPARE(log.message,
             QStringLiteral("同步完成（有错误）: 上传 0, 下载 2, 跳过 0\n下载失败 ro.txt: 本地文件为只读"));
    // lstat reads the entry itself rather than what a link points to, and the mask drops the file
    // type bits. If the call fails, the zeroed struct gives mode 0, which matches neither expected
    // value.
    const auto modeOf = [&](const char *name) {
        struct stat st = {};
        ::lstat(QFile::encodeName(data + QLatin1Char('/') + QLatin1String(name)).constData(), &st);
        return st.st_mode & 07777;
    };
    QCOMPARE(readFile(data + QStringLiteral("/tool.sh")), "new tool.sh");
    QCOMPARE(modeOf("tool.sh"), 0750u);
    QCOMPARE(readFile(data + QStringLiteral("/ro.txt")), "mine, protected");
    QCOMPARE(modeOf("ro.txt"), 0444u);
    // Both names of the file see the download: it was written in place.
    QCOMPARE(readFile(data + QStringLiteral("/linked.txt")), "new linked.txt");
    // Had a new file been renamed over "linked.txt", this name would still read "old linked".
    QCOMPARE(readFile(data + QStringLiteral("/other/also.txt")), "new linked.txt");
    QCOMPARE(entriesUnder(data), QStringList({QStringLiteral("linked.txt"), QStringLiteral("other"),
                                              QStringLiteral("other/also.txt"), QStringLiteral("ro.txt"),
                                              QStringLiteral("tool.sh")}));
#endif
}

// An object stored compressed (Content-Encoding: gzip, as a web site's
// files often are) is its stored bytes: a two-way run downloads them as
// they are, and the next run finds the file equal to its object instead of
// uploading unpacked bytes over it.
void TestDownloadPass::compressedObjectIsNeverUnpackedOrUploadedOver()
{
    if (!TestPlatform::hasHostTools())
        QSKIP("the stored bytes are made by the host's gzip");
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    // The plain text is 20,024 bytes, nearly all one letter, so the stored form is far shorter and
    // unpacked content on disk could not be mistaken for it.
    gzip.write(QByteArray(20'000, 'p') + "a page stored compressed");
    // gzip reads until the end of its input; with the channel left open it would not finish and
    // the wait below would fail.
    gzip.closeWriteChannel();
    QVERIFY(gzip.waitForFinished());
    const QByteArray stored = gzip.readAllStandardOutput();
    // Every gzip stream begins with these two bytes, so this confirms that the tool produced one.
    QVERIFY(stored.startsWith("\x1f\x8b"));

    EngineRig rig(true);
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("site"));
    rig.server.putObject(kTestBucket, QStringLiteral("site/index.html"), stored);
    // HTTP clients often unpack a body marked this way on their own. The file would then differ
    // from its object, and a two-way run could take that for a local change.
    rig.server.setContentEncoding(kTestBucket, QStringLiteral("site/index.html"), "gzip");
    const SyncTask task = testTask(data, SyncDirection::Bidirectional, QStringLiteral("site"));

    // The upload count matters as much as the download: the file just fetched must not be sent
    // back within the same run.
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    QCOMPARE(readFile(data + QStringLiteral("/index.html")), stored);
    rig.server.clearRequests();
    // Equal to its object in both passes of a two-way run, each counting it.
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));
    QVERIFY(transfers(rig.server).isEmpty());
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("site/index.html")).value_or("<none>"),
             stored);
}

// This main creates a QCoreApplication, which gives the timers and sockets an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestDownloadPass)
#include "tst_downloadpass.moc"
