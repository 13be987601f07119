// What a sync run does when another computer writes the bucket between the
// run's listing and its own writes: a SyncEngine against the local OSS
// server over real sockets, the server playing the other client at the
// moment a case picks. No version may be lost.

#include "enginerig.h"
#include "localossserver.h"
#include "services/sync/multipartupload.h"
#include "services/sync/syncengine.h"
#include "testrecords.h"

#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTest>

namespace {

constexpr qint64 kKiB = 1024;

// Content of its own for each label, as large as a case needs.
QByteArray contentOf(const char *label, qint64 size)
{
    QByteArray bytes(label);
    QRandomGenerator generator{quint32(qHash(bytes))};
    while (bytes.size() < size)
        bytes += QByteArray::number(generator.generate64(), 36);
    bytes.truncate(std::max<qint64>(size, qstrlen(label)));
    return bytes;
}

// The contents of every file below root.
QList<QByteArray> localContents(const QString &root)
{
    QList<QByteArray> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(readFile(it.next()));
    return found;
}

QList<QByteArray> bucketContents(const LocalOssServer &server)
{
    QList<QByteArray> found;
    for (const QString &key : server.keys(kTestBucket))
        found.append(server.objectData(kTestBucket, key).value_or("<none>"));
    return found;
}

// Files from 300 KiB up go in parts of 128 KiB: the other client can then
// come between the parts of one upload.
struct Rig : EngineRig
{
    Rig() : EngineRig(Options{.parts = MultipartSettings{.threshold = 300 * kKiB, .minPartSize = 128 * kKiB}})
    {
    }
};

// How the other client's version gets past this run's listing.
enum class Other {
    writesAfterListing, // stored right after the listing was answered
    writesBeforePut,    // stored just before this run's first PUT is answered (a part's, in parts)
    hiddenFromListing,  // there all along; the listing did not show it
    listedAsOlder,      // there all along; the listing showed the version before it
};

} // namespace

Q_DECLARE_METATYPE(SyncDirection)
Q_DECLARE_METATYPE(Other)

class TestOtherClients : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anotherClientsVersionIsNeverReplaced_data();
    void anotherClientsVersionIsNeverReplaced();
    void onlyChangedListedFilesAreLookedAtFirst();
    void settlingAConflictGuardsItsOverwrite();
};

void TestOtherClients::anotherClientsVersionIsNeverReplaced_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<bool>("newKey");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Other>("other");
    for (const SyncDirection direction : {SyncDirection::Upload, SyncDirection::Bidirectional}) {
        const char *task = direction == SyncDirection::Upload ? "upload" : "two-way";
        for (const qint64 size : {qint64(2 * kKiB), 400 * kKiB}) {
            const bool inParts = size >= 300 * kKiB;
            const char *how = inParts ? "in parts" : "one PUT";
            QTest::addRow("%s, %s, new key, written after the listing", task, how)
                << direction << true << size << Other::writesAfterListing;
            QTest::addRow("%s, %s, new key, written just before the first PUT", task, how)
                << direction << true << size << Other::writesBeforePut;
            QTest::addRow("%s, %s, changed key, written after the listing", task, how)
                << direction << false << size << Other::writesAfterListing;
            // In parts the first PUT is a part's, long before the write
            // that replaces. A single PUT right after its HEAD is the
            // window no client of OSS can close (see README).
            if (inParts)
                QTest::addRow("%s, %s, changed key, written just before the first PUT", task, how)
                    << direction << false << size << Other::writesBeforePut;
        }
        QTest::addRow("%s, new key, hidden from the listing", task)
            << direction << true << 2 * kKiB << Other::hiddenFromListing;
        QTest::addRow("%s, changed key, listed with an older ETag", task)
            << direction << false << 2 * kKiB << Other::listedAsOlder;
    }
}

// A file this run would write over a version it did not list: the file is
// not uploaded, the other client's version stays, and one line says why. A
// two-way task then finds both sides changed: a conflict, and both
// versions are kept on both sides.
void TestOtherClients::anotherClientsVersionIsNeverReplaced()
{
    QFETCH(SyncDirection, direction);
    QFETCH(bool, newKey);
    QFETCH(qint64, size);
    QFETCH(Other, other);
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QString key = QStringLiteral("doc.bin");
    const QString file = data + QStringLiteral("/doc.bin");
    const QByteArray before = contentOf("before", size);
    const QByteArray mine = contentOf("mine", size);
    const QByteArray theirs = contentOf("theirs", size);
    const SyncTask task = testTask(data, direction);
    // Alike on both sides: skipped, whatever happens to doc.bin.
    writeFile(data + QStringLiteral("/other.txt"), "left alone");
    rig.server.putObject(kTestBucket, QStringLiteral("other.txt"), "left alone");
    if (!newKey) {
        // Both sides agreed on the version before; then this machine's edit.
        writeFile(file, before);
        QVERIFY(rig.run(task).message.startsWith(QStringLiteral("同步成功: ")));
    }
    writeFile(file, mine);
    switch (other) {
    case Other::writesAfterListing:
        rig.server.writeAsOtherClient(kTestBucket, key, theirs, LocalOssServer::Moment::AfterListing);
        break;
    case Other::writesBeforePut:
        rig.server.writeAsOtherClient(kTestBucket, key, theirs, LocalOssServer::Moment::BeforePut);
        break;
    case Other::hiddenFromListing:
        rig.server.putObject(kTestBucket, key, theirs);
        rig.server.hideFromNextListing(key);
        break;
    case Other::listedAsOlder: {
        const QByteArray listed = rig.server.objectEtag(kTestBucket, key).toLatin1();
        rig.server.putObject(kTestBucket, key, theirs);
        rig.server.listEtagOnceAs(key, listed);
        break;
    }
    }

    const SyncLog log = rig.run(task);

    const QStringList lines = log.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("同步完成（有错误）: 上传 0, ")), qPrintable(log.message));
    QCOMPARE(lines.at(1),
             QStringLiteral("上传失败 doc.bin: ") +
                 (newKey ? QStringLiteral("OSS 上的对象在同步期间被其他客户端创建，本文件未上传")
                         : QStringLiteral("OSS 上的对象在同步期间被其他客户端修改，本文件未上传")));
    QCOMPARE(rig.server.objectData(kTestBucket, key).value_or("<none>"), theirs);
    QCOMPARE(readFile(file), mine);
    if (direction == SyncDirection::Upload)
        return;

    const SyncLog next = rig.run(task);
    QVERIFY2(next.message.startsWith(QStringLiteral("同步成功: ")) &&
                 next.message.contains(QStringLiteral("冲突 doc.bin")),
             qPrintable(next.message));
    for (const QList<QByteArray> &side : {localContents(data), bucketContents(rig.server)}) {
        QVERIFY(side.contains(mine));
        QVERIFY(side.contains(theirs));
    }
}

// One HEAD for each listed file that is sent, none for the skipped, and the
// forbid-overwrite header exactly on keys the listing did not show.
void TestOtherClients::onlyChangedListedFilesAreLookedAtFirst()
{
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/same.txt"), "same");
    writeFile(data + QStringLiteral("/changed.txt"), "changed here");
    writeFile(data + QStringLiteral("/new.txt"), "new here");
    writeFile(data + QStringLiteral("/big-new.bin"), contentOf("big", 400 * kKiB));
    rig.server.putObject(kTestBucket, QStringLiteral("same.txt"), "same");
    rig.server.putObject(kTestBucket, QStringLiteral("changed.txt"), "as it was");
    rig.server.clearRequests();

    QCOMPARE(rig.run(testTask(data, SyncDirection::Upload)).message,
             QStringLiteral("同步成功: 上传 3, 下载 0, 跳过 1"));

    QStringList heads;
    QStringList forbidding;
    for (const RecordedRequest &request : rig.server.requests()) {
        if (request.method == "HEAD")
            heads.append(QString::fromLatin1(request.target));
        if (!request.header("x-oss-forbid-overwrite").isEmpty()) {
            QCOMPARE(request.header("x-oss-forbid-overwrite"), QByteArray("true"));
            const QByteArray step = request.target.contains("?uploads")    ? " initiate"
                                    : request.target.contains("?uploadId") ? " complete"
                                                                           : "";
            forbidding.append(
                QString::fromLatin1(request.method + ' ' + request.target.split('?').first() + step));
        }
    }
    QCOMPARE(heads, QStringList{QStringLiteral("/changed.txt")});
    forbidding.sort();
    QCOMPARE(forbidding,
             QStringList({QStringLiteral("POST /big-new.bin complete"),
                          QStringLiteral("POST /big-new.bin initiate"), QStringLiteral("PUT /new.txt")}));
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("changed.txt")).value_or("<none>"),
             "changed here");
}

// Settling a conflict replaces the object only while it is the version this
// run kept a copy of: one written meanwhile stays, and so do the copy and
// the file.
void TestOtherClients::settlingAConflictGuardsItsOverwrite()
{
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QString key = QStringLiteral("a.txt");
    const SyncTask task = testTask(data, SyncDirection::Bidirectional);
    writeFile(data + QStringLiteral("/a.txt"), "agreed");
    QVERIFY(rig.run(task).message.startsWith(QStringLiteral("同步成功: 上传 1, ")));
    // Both sides change; the file later, so it keeps the name and its
    // upload is the overwrite. The other client writes before the first
    // PUT (the copy's).
    rig.server.putObject(kTestBucket, key, "the bucket's edit");
    rig.server.setLastModified(kTestBucket, key, QDateTime::currentDateTimeUtc().addSecs(-3600));
    writeFile(data + QStringLiteral("/a.txt"), "this machine's edit");
    rig.server.writeAsOtherClient(kTestBucket, key, "another client's edit",
                                  LocalOssServer::Moment::BeforePut);

    const SyncLog log = rig.run(task);

    QVERIFY2(log.message.contains(
                 QStringLiteral("冲突处理失败 a.txt: OSS 上的对象在同步期间被其他客户端修改，本文件未上传")),
             qPrintable(log.message));
    QCOMPARE(rig.server.objectData(kTestBucket, key).value_or("<none>"), "another client's edit");
    QCOMPARE(readFile(data + QStringLiteral("/a.txt")), "this machine's edit");
    QVERIFY(localContents(data).contains("the bucket's edit"));
    QVERIFY(bucketContents(rig.server).contains("the bucket's edit"));
}

QTEST_GUILESS_MAIN(TestOtherClients)
#include "tst_otherclients.moc"
