// Two-way sync runs: a SyncEngine against the local OSS-compatible server
// over real sockets, with real folders and a real cache database. How each
// path goes by its baseline, how conflicts are settled, and that no version
// is lost.

#include "enginerig.h"
#include "services/sync/syncbaseline.h"
#include "testrecords.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <algorithm>

namespace {

// Every file below root by relative path ('/'), with its content.
QMap<QString, QByteArray> localContents(const QString &root)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return found;
}

// Every object of the bucket below prefix by relative key, with its content.
QMap<QString, QByteArray> bucketContents(const LocalOssServer &server, const QString &prefix)
{
    QMap<QString, QByteArray> found;
    for (const QString &key : server.keys(kTestBucket)) {
        if (key.startsWith(prefix))
            found.insert(key.mid(prefix.size()),
                         server.objectData(kTestBucket, key).value_or("<unreadable>"));
    }
    return found;
}

// A message with the times of its conflict copies' names made equal.
QString withoutCopyTimes(QString message)
{
    static const QRegularExpression stamp(QStringLiteral("冲突副本 \\d{8}-\\d{6}"));
    return message.replace(stamp, QStringLiteral("冲突副本 T"));
}

} // namespace

class TestTwoWayPass : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void twoWayRunKeepsAFileWhoseUploadFailed();
    void twoWayRunDoesNotFetchBackWhatItUploaded();
    void twoWayRunsLoseNoVersion_data();
    void twoWayRunsLoseNoVersion();
    void conflictCopyTakesAFreeShortName_data();
    void conflictCopyTakesAFreeShortName();
    void twoWayBaselineIsPerBucket();
    void objectInPartsSettlesInATwoWayTask();
};

// Failures that persist are tried again at once; the limits stay real.
void TestTwoWayPass::initTestCase()
{
    EngineRig::retryAtOnce();
}

void TestTwoWayPass::twoWayRunKeepsAFileWhoseUploadFailed()
{
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    // A first run leaves a.txt and c.txt alike on both sides; then only the
    // local files change.
    writeFile(data + QStringLiteral("/a.txt"), "old a");
    writeFile(data + QStringLiteral("/c.txt"), "old c");
    rig.server.putObject(kTestBucket, QStringLiteral("a.txt"), "old a");
    rig.server.putObject(kTestBucket, QStringLiteral("c.txt"), "old c");
    QCOMPARE(rig.run(testTask(data, SyncDirection::Bidirectional)).message,
             QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 4"));
    writeFile(data + QStringLiteral("/a.txt"), "local a"); // upload refused: must survive the download pass
    writeFile(data + QStringLiteral("/b.txt"), "local b"); // only here: uploaded
    writeFile(data + QStringLiteral("/c.txt"), "local c"); // differs: uploaded, then equal: not fetched back
    rig.server.putObject(kTestBucket, QStringLiteral("r.txt"), "remote r"); // only there: downloaded
    rig.server.clearRequests();
    // Refused for good: a.txt's upload fails however often it is tried.
    rig.server.failKey(QStringLiteral("a.txt"), 403);

    const SyncLog log = rig.run(testTask(data, SyncDirection::Bidirectional));

    const QStringList lines = log.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("同步完成（有错误）: 上传 2, 下载 1, 跳过 1"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("上传失败 a.txt: ")) &&
                 lines.at(1).contains(QLatin1String("403")),
             qPrintable(lines.at(1)));
    QCOMPARE(readFile(data + QStringLiteral("/a.txt")), "local a");
    QCOMPARE(readFile(data + QStringLiteral("/c.txt")), "local c");
    QCOMPARE(readFile(data + QStringLiteral("/r.txt")), "remote r");
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("a.txt")).value_or("<none>"), "old a");
    QStringList transferred;
    for (const RecordedRequest &request : transfers(rig.server))
        transferred.append(QString::fromLatin1(request.method + ' ' + request.target));
    // What was just uploaded is never fetched back: the user would pay the
    // service's outbound traffic for it twice. A listed object is looked at
    // just before it is replaced (the refusal came there for a.txt).
    transferred.sort();
    QCOMPARE(transferred, QStringList({QStringLiteral("GET /r.txt"), QStringLiteral("HEAD /a.txt"),
                                       QStringLiteral("HEAD /c.txt"), QStringLiteral("PUT /b.txt"),
                                       QStringLiteral("PUT /c.txt")}));
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("c.txt")).value_or("<none>"), "local c");
}

void TestTwoWayPass::twoWayRunDoesNotFetchBackWhatItUploaded()
{
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/changed.txt"), "old content");
    writeFile(data + QStringLiteral("/same.txt"), "same");
    rig.server.putObject(kTestBucket, QStringLiteral("changed.txt"), "old content");
    rig.server.putObject(kTestBucket, QStringLiteral("same.txt"), "same");
    // A first run finds both alike; then only the local file changes.
    QCOMPARE(rig.run(testTask(data, SyncDirection::Bidirectional)).message,
             QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 4"));
    writeFile(data + QStringLiteral("/changed.txt"), "new local content");
    rig.server.clearRequests();

    const SyncLog log = rig.run(testTask(data, SyncDirection::Bidirectional));

    // changed.txt: uploaded, then skipped as equal; same.txt: skipped twice.
    QCOMPARE(log.message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 3"));
    QStringList transferred;
    for (const RecordedRequest &request : transfers(rig.server))
        transferred.append(QString::fromLatin1(request.method + ' ' + request.target));
    QCOMPARE(transferred,
             QStringList({QStringLiteral("HEAD /changed.txt"), QStringLiteral("PUT /changed.txt")}));
    QCOMPARE(readFile(data + QStringLiteral("/changed.txt")), "new local content");
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("changed.txt")).value_or("<none>"),
             "new local content");
}

void TestTwoWayPass::twoWayRunsLoseNoVersion_data()
{
    // One file, docs/report.txt. With a baseline, a first run leaves "v0" on
    // both sides in agreement. Then each side becomes what the row says:
    // "=" as it was, "-" deleted, else that content, the side named by
    // laterSide changed last. The run under test follows, then a second.
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<QString>("baseline"); // "kept", "forgotten" (cache deleted after), "none"
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<QByteArray>("remote");
    QTest::addColumn<QString>("laterSide");    // "file" or "object"
    QTest::addColumn<QByteArray>("duringRun"); // written to the file while the bucket is listed
    QTest::addColumn<QString>("message");      // of the run under test
    QTest::addColumn<QString>("next");         // of the run after it
    QTest::addColumn<QByteArray>("result");    // the file and its object at the end
    QTest::addColumn<QByteArray>("copy");      // the conflict copy on both sides, if any

    const auto bi = SyncDirection::Bidirectional;
    const QString settled = QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2");
    const QString settledWithCopy = QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 4");
    const QString copyName = QStringLiteral("report (冲突副本 T).txt");
    const QString fileWins =
        QStringLiteral("同步成功: 上传 2, 下载 1, 跳过 0\n冲突 ") + local("docs/report.txt") +
        QStringLiteral(": 本地和 OSS 都已修改，较新的本地版本保留原名，OSS 上的版本在两边另存为 ") + copyName;
    const QString objectWins =
        QStringLiteral("同步成功: 上传 1, 下载 1, 跳过 0\n冲突 ") + local("docs/report.txt") +
        QStringLiteral(": 本地和 OSS 都已修改，较新的 OSS 版本保留原名，本地的版本在两边另存为 ") + copyName;

    QTest::newRow("new on both sides, equal")
        << bi << "none" << QByteArray("same") << QByteArray("same") << "file" << QByteArray() << settled
        << settled << QByteArray("same") << QByteArray();
    QTest::newRow("new on both sides, different")
        << bi << "none" << QByteArray("mine") << QByteArray("theirs") << "file" << QByteArray() << fileWins
        << settledWithCopy << QByteArray("mine") << QByteArray("theirs");
    QTest::newRow("file changed, object unchanged")
        << bi << "kept" << QByteArray("mine") << QByteArray("=") << "file" << QByteArray()
        << QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 1") << settled << QByteArray("mine")
        << QByteArray();
    QTest::newRow("file unchanged, object changed")
        << bi << "kept" << QByteArray("=") << QByteArray("theirs") << "object" << QByteArray()
        << QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0") << settled << QByteArray("theirs")
        << QByteArray();
    QTest::newRow("both changed, now equal")
        << bi << "kept" << QByteArray("same edit") << QByteArray("same edit") << "file" << QByteArray()
        << settled << settled << QByteArray("same edit") << QByteArray();
    QTest::newRow("both changed, the file later")
        << bi << "kept" << QByteArray("mine") << QByteArray("theirs") << "file" << QByteArray() << fileWins
        << settledWithCopy << QByteArray("mine") << QByteArray("theirs");
    QTest::newRow("both changed, the object later")
        << bi << "kept" << QByteArray("mine") << QByteArray("theirs") << "object" << QByteArray()
        << objectWins << settledWithCopy << QByteArray("theirs") << QByteArray("mine");
    // The download of the object's change finds the file edited since the
    // scan and leaves it; the next run sees both changed.
    QTest::newRow("edited during the run")
        << bi << "kept" << QByteArray("=") << QByteArray("theirs") << "object"
        << QByteArray("edited meanwhile")
        << QStringLiteral("同步完成（有错误）: 上传 0, 下载 0, 跳过 0\n下载失败 docs/report.txt: "
                          "本地文件在同步期间被修改")
        << fileWins << QByteArray("edited meanwhile") << QByteArray("theirs");
    QTest::newRow("no baseline: the cache was deleted")
        << bi << "forgotten" << QByteArray("mine") << QByteArray("=") << "file" << QByteArray() << fileWins
        << settledWithCopy << QByteArray("mine") << QByteArray("v0");
    // A side that lost its file gets it back: nothing is ever deleted.
    QTest::newRow("file deleted") << bi << "kept" << QByteArray("-") << QByteArray("=") << "file"
                                  << QByteArray() << QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0")
                                  << settled << QByteArray("v0") << QByteArray();
    QTest::newRow("object deleted") << bi << "kept" << QByteArray("=") << QByteArray("-") << "file"
                                    << QByteArray() << QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 0")
                                    << settled << QByteArray("v0") << QByteArray();
    QTest::newRow("file deleted, object changed")
        << bi << "kept" << QByteArray("-") << QByteArray("theirs") << "object" << QByteArray()
        << QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0") << settled << QByteArray("theirs")
        << QByteArray();
    QTest::newRow("object deleted, file changed")
        << bi << "kept" << QByteArray("mine") << QByteArray("-") << "file" << QByteArray()
        << QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 0") << settled << QByteArray("mine")
        << QByteArray();
    // Mirrors by the user's choice: the task's direction decides.
    QTest::newRow("upload task, both changed")
        << SyncDirection::Upload << "kept" << QByteArray("mine") << QByteArray("theirs") << "object"
        << QByteArray() << QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 0")
        << QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1") << QByteArray("mine") << QByteArray();
    QTest::newRow("download task, both changed")
        << SyncDirection::Download << "kept" << QByteArray("mine") << QByteArray("theirs") << "file"
        << QByteArray() << QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0")
        << QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1") << QByteArray("theirs") << QByteArray();
}

void TestTwoWayPass::twoWayRunsLoseNoVersion()
{
    QFETCH(SyncDirection, direction);
    QFETCH(QString, baseline);
    QFETCH(QByteArray, local);
    QFETCH(QByteArray, remote);
    QFETCH(QString, laterSide);
    QFETCH(QByteArray, duringRun);
    QFETCH(QString, message);
    QFETCH(QString, next);
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, copy);

    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QString file = data + QStringLiteral("/docs/report.txt");
    const QString key = QStringLiteral("p/docs/report.txt");
    const SyncTask task = testTask(data, direction, QStringLiteral("p"));
    if (baseline != QLatin1String("none")) {
        writeFile(file, "v0");
        rig.server.putObject(kTestBucket, key, "v0");
        const SyncLog first = rig.run(task);
        QCOMPARE(first.message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 %1")
                                    .arg(direction == SyncDirection::Bidirectional ? 2 : 1));
        if (baseline == QLatin1String("forgotten"))
            QVERIFY(QDir(rig.cacheDir.path()).removeRecursively());
    }

    // Every version either side holds now must still be somewhere after the
    // runs, but for the one a single side's change replaced, and what a
    // mirror task overwrites by its user's choice.
    QSet<QByteArray> versions;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime fileTime = now.addSecs(laterSide == QLatin1String("file") ? -3600 : -7200);
    const QDateTime objectTime = now.addSecs(laterSide == QLatin1String("object") ? -3600 : -7200);
    if (local == "-") {
        QVERIFY(QFile::remove(file));
    } else {
        if (local != "=") {
            writeFile(file, local);
            versions.insert(local);
        }
        QFile edited(file);
        QVERIFY(edited.open(QIODevice::ReadWrite) &&
                edited.setFileTime(fileTime, QFileDevice::FileModificationTime));
    }
    if (remote == "-") {
        rig.server.removeObject(kTestBucket, key);
    } else {
        if (remote != "=") {
            rig.server.putObject(kTestBucket, key, remote);
            versions.insert(remote);
        }
        rig.server.setLastModified(kTestBucket, key, objectTime);
    }
    // "v0" is a version of its own only where no baseline says that a
    // change of one side replaced it.
    if (baseline == QLatin1String("forgotten"))
        versions.insert("v0");
    if (direction == SyncDirection::Upload)
        versions.remove(remote);
    if (direction == SyncDirection::Download)
        versions.remove(local);
    if (!duringRun.isEmpty())
        versions.insert(duringRun);

    bool edited = false;
    const SyncLog log = rig.run(task, QStringLiteral("test-secret"), [&](const SyncProgress &p) {
        if (!duringRun.isEmpty() && !edited && p.phase == SyncProgress::Phase::Listing) {
            writeFile(file, duringRun);
            edited = true;
        }
    });
    QCOMPARE(withoutCopyTimes(log.message), message);
    // A settled conflict made a copy: the run warns, so that the logs'
    // 警告 filter finds it.
    const LogLevel expectedLevel = !message.startsWith(QStringLiteral("同步成功")) ? LogLevel::Error
                                   : message.contains(QStringLiteral("\n冲突 "))   ? LogLevel::Warning
                                                                                   : LogLevel::Success;
    QCOMPARE(log.level, expectedLevel);
    QCOMPARE(withoutCopyTimes(rig.run(task).message), next);

    QCOMPARE(readFile(file), result);
    QCOMPARE(rig.server.objectData(kTestBucket, key).value_or("<none>"), result);
    const QMap<QString, QByteArray> files = localContents(data);
    const QMap<QString, QByteArray> objects = bucketContents(rig.server, QStringLiteral("p/"));
    static const QRegularExpression copyForm(
        QStringLiteral("^docs/report \\(冲突副本 \\d{8}-\\d{6}\\)\\.txt$"));
    QStringList copies;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.key() != QLatin1String("docs/report.txt")) {
            QVERIFY2(copyForm.match(it.key()).hasMatch(), qPrintable(it.key()));
            copies.append(it.key());
        }
    }
    QCOMPARE(copies.size(), copy.isEmpty() ? 0 : 1);
    if (!copy.isEmpty())
        QCOMPARE(files.value(copies.first()), copy);
    if (direction == SyncDirection::Bidirectional)
        QCOMPARE(objects, files);
    for (const QByteArray &version : std::as_const(versions)) {
        const bool kept = files.values().contains(version) || objects.values().contains(version);
        QVERIFY2(kept, version.constData());
    }
}

void TestTwoWayPass::conflictCopyTakesAFreeShortName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folders"); // the copy's names of the next minute are folders already
    QTest::newRow("the name taken by a folder") << QStringLiteral("report.txt") << true;
    QTest::newRow("a name of 255 bytes") << QString(251, u'r') + QStringLiteral(".txt") << false;
}

// A new file on both sides, different: the object's version is kept as a
// copy beside the file. A folder of the copy's name, or a name that would
// pass 255 bytes, once made the conflict fail on every run.
void TestTwoWayPass::conflictCopyTakesAFreeShortName()
{
    QFETCH(QString, name);
    QFETCH(bool, folders);
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QString file = data + QStringLiteral("/docs/") + name;
    writeFile(file, "mine");
    QFile edited(file);
    QVERIFY(edited.open(QIODevice::ReadWrite) &&
            edited.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                               QFileDevice::FileModificationTime));
    edited.close();
    const QString key = QStringLiteral("p/docs/") + name;
    rig.server.putObject(kTestBucket, key, "theirs");
    rig.server.setLastModified(kTestBucket, key, QDateTime::currentDateTimeUtc().addSecs(-7200));
    QStringList inTheWay;
    if (folders) {
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = -2; second < 60; ++second) {
            const QString copy = SyncBaseline::conflictCopyPath(name, now.addSecs(second));
            QVERIFY(QDir().mkpath(data + QStringLiteral("/docs/") + copy));
            inTheWay.append(QStringLiteral("docs/") + copy);
        }
    }
    const SyncTask task = testTask(data, SyncDirection::Bidirectional, QStringLiteral("p"));

    const SyncLog log = rig.run(task);

    // A settled conflict is a warning, not a failure.
    QCOMPARE(log.level, LogLevel::Warning);
    QStringList copies;
    for (const QString &entry : entriesUnder(data + QStringLiteral("/docs"))) {
        if (entry != name && !inTheWay.contains(QStringLiteral("docs/") + entry))
            copies.append(entry);
    }
    QCOMPARE(copies.size(), 1);
    const QString copy = copies.first();
    QVERIFY2(copy.toUtf8().size() <= 255 && copy.endsWith(QStringLiteral(".txt")) &&
                 copy.contains(QStringLiteral(" (冲突副本 ")),
             qPrintable(copy));
    QCOMPARE(log.message,
             QStringLiteral("同步成功: 上传 2, 下载 1, 跳过 0\n冲突 ") + local("docs/" + name) +
                 QStringLiteral(": 本地和 OSS 都已修改，较新的本地版本保留原名，OSS 上的版本在两边另存为 ") +
                 copy);
    QCOMPARE(readFile(data + QStringLiteral("/docs/") + copy), "theirs");
    QCOMPARE(readFile(file), "mine");
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("p/docs/") + copy).value_or("<none>"),
             "theirs");
    QCOMPARE(rig.server.objectData(kTestBucket, key).value_or("<none>"), "mine");
    for (const QString &folder : std::as_const(inTheWay))
        QVERIFY(QDir(data + QLatin1Char('/') + folder).isEmpty());
    // Settled: the next run has nothing to do.
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 4"));
}

void TestTwoWayPass::twoWayBaselineIsPerBucket()
{
    // One folder, two two-way tasks, two prefixes: what one task sent to its
    // prefix is no change the other's can take for its own.
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/a.txt"), "v0");
    rig.server.putObject(kTestBucket, QStringLiteral("one/a.txt"), "v0");
    rig.server.putObject(kTestBucket, QStringLiteral("two/a.txt"), "v0");
    const SyncTask one = testTask(data, SyncDirection::Bidirectional, QStringLiteral("one"));
    const SyncTask two = testTask(data, SyncDirection::Bidirectional, QStringLiteral("two"));
    QCOMPARE(rig.run(one).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));
    QCOMPARE(rig.run(two).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));

    writeFile(data + QStringLiteral("/a.txt"), "mine");
    QCOMPARE(rig.run(one).message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 1"));
    // To the second task the file changed too, and its object did not.
    QCOMPARE(rig.run(two).message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 1"));
    QCOMPARE(readFile(data + QStringLiteral("/a.txt")), "mine");
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("two/a.txt")).value_or("<none>"), "mine");
}

void TestTwoWayPass::objectInPartsSettlesInATwoWayTask()
{
    // An object uploaded in parts has no MD5 for ETag; once a two-way run
    // has fetched it, both sides agree without another request.
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QByteArray content(200'000, 'm');
    rig.server.putObject(kTestBucket, QStringLiteral("big.bin"), content);
    rig.server.makeMultipart(kTestBucket, QStringLiteral("big.bin"));
    const SyncTask task = testTask(data, SyncDirection::Bidirectional);

    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    rig.server.clearRequests();
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));
    QVERIFY(transfers(rig.server).isEmpty());
    QCOMPARE(readFile(data + QStringLiteral("/big.bin")), content);

    // Changed here since: uploaded, as a change of one side is.
    writeFile(data + QStringLiteral("/big.bin"), "smaller now");
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 1"));
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("big.bin")).value_or("<none>"), "smaller now");

    // A file beside such an object with no baseline at all: one HEAD finds
    // them equal, and no conflict copy is made of the same content.
    const QString other = rig.folder(QStringLiteral("other"));
    writeFile(other + QStringLiteral("/big.bin"), content);
    rig.server.putObject(kTestBucket, QStringLiteral("o/big.bin"), content);
    rig.server.makeMultipart(kTestBucket, QStringLiteral("o/big.bin"));
    const SyncTask fresh = testTask(other, SyncDirection::Bidirectional, QStringLiteral("o"));
    QCOMPARE(rig.run(fresh).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));
    QCOMPARE(entriesUnder(other), QStringList{QStringLiteral("big.bin")});
    QCOMPARE(rig.server.keys(kTestBucket).filter(QStringLiteral("o/")),
             QStringList{QStringLiteral("o/big.bin")});
    rig.server.clearRequests();
    QCOMPARE(rig.run(fresh).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));
    QVERIFY(transfers(rig.server).isEmpty());
}

QTEST_GUILESS_MAIN(TestTwoWayPass)
#include "tst_twowaypass.moc"
