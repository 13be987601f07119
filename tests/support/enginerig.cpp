/*
 * Sets up a local server, a network made from it and a sync engine on that network, and runs syncs
 * to their end while collecting their progress. The engine, the cache file path and the multipart
 * record all work from the same temporary folders, so a test can look at what a run left on disk.
 * The free functions at the end make, read and list files and pick out requests for the tests to
 * compare.
 */
#include "enginerig.h"

#include "services/oss/ossservice.h"
#include "services/oss/osstimings.h"
#include "services/storage/digestcache.h"
#include "services/sync/syncbaseline.h"
#include "taskwait.h"
#include "testrecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

EngineRig::EngineRig(bool tls) : EngineRig(Options{.tls = tls}) {}

EngineRig::EngineRig(Options options)
    : server(LocalOssServer::Options{.tls = options.tls,
                                     .connectionBytesPerSecond = options.connectionBytesPerSecond}),
      m_parts(options.parts)
{
    // The order matters: the network is made from the server, and makeEngine() hands the network
    // to the engine. A failed start doesn't stop the constructor; it only shows in started.
    started = server.start();
    network.reset(createRoutingNetwork(server));
    engine = makeEngine();
}

void EngineRig::retryAtOnce()
{
    // This replaces defaults held outside the rig, so it isn't limited to one engine.
    OssTimings timings;
    timings.firstRetryDelay = std::chrono::milliseconds(10);
    OssTimings::setDefaults(timings);
}

std::unique_ptr<SyncEngine> EngineRig::makeEngine() const
{
    // Further engines share this rig's network and folders, so one can take over the state another
    // left. They hold a plain pointer to the network, so the rig must outlive them.
    auto made = std::make_unique<SyncEngine>(network.get());
    made->setDigestCacheFolder(cacheDir.path());
    // Never the user's data folder, and none that another test shares.
    made->setUploadJournalFolder(journalDir.path());
    if (m_parts)
        made->setMultipartSettings(*m_parts);
    return made;
}

SyncLog EngineRig::run(const SyncTask &task, const QString &secret,
                       std::function<void(const SyncProgress &)> onEvent)
{
    // Both lists cover the latest run only.
    progress.clear();
    reports.clear();
    return waitForTask(engine->runSync(
        testAccount(secret), testBucket(),
        [this, onEvent](SyncProgress p) {
            reports.append(p);
            // A transfer reports when it starts and again, with the new
            // count, when it ends: the words change only at starts.
            if (progress.isEmpty() || progress.last() != p.text())
                progress.append(p.text());
            // Called after both lists are updated, so a test can read them from inside the
            // callback.
            if (onEvent)
                onEvent(p);
        },
        task));
}

SyncLog EngineRig::run(SyncDirection direction, std::function<void(const SyncProgress &)> onEvent)
{
    return run(task(direction), QStringLiteral("test-secret"), std::move(onEvent));
}

SyncTask EngineRig::task(SyncDirection direction) const
{
    return testTask(data(), direction, kPrefix);
}

QString EngineRig::folder(const QString &name) const
{
    return dir.path() + QLatin1Char('/') + name;
}

QString EngineRig::cacheFile() const
{
    return DigestCache::fileFor(cacheDir.path(), data());
}

QString EngineRig::remote() const
{
    return SyncBaseline::remoteOf(testBucket().endpoint, testBucket().bucketName, kPrefix);
}

QList<MultipartEntry> EngineRig::record() const
{
    // Loaded anew on each call, so it shows the record as it is now.
    return MultipartRecord::load(cacheFile(), data(), remote());
}

std::unique_ptr<OssService> EngineRig::client() const
{
    return std::make_unique<OssService>(testAccount(), testBucket(), network.get());
}

// A failed check here by default returns from this function only: the test is marked failed, but
// its caller goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(data), data.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file distinct from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QByteArray randomBytes(qint64 size)
{
    // The generator fills whole 32-bit words, so the size is rounded up and cut back: 5 bytes
    // become 8, two words, then 5 again.
    QByteArray bytes((size + 3) / 4 * 4, Qt::Uninitialized);
    // Seeded by the size, so runs repeat, but two calls with the same size give identical bytes.
    QRandomGenerator generator{quint32(size)};
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    bytes.truncate(size);
    return bytes;
}

QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QString local(QString relativeKey)
{
    return relativeKey.replace(QLatin1Char('/'), QDir::separator());
}

QStringList entriesUnder(const QString &root)
{
    QStringList found;
    // Folders are listed as well as files: "a/b.txt" gives both "a" and "a/b.txt".
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    // The iterator promises no order, so sorting makes lists comparable.
    found.sort();
    return found;
}

QList<RecordedRequest> transfers(const LocalOssServer &server)
{
    QList<RecordedRequest> result;
    const QList<RecordedRequest> all = server.requests();
    for (const RecordedRequest &request : all) {
        // Drops requests on the bucket itself, which name no object: "/?prefix=x" goes, while
        // "/a.txt" and "/a.txt?uploads" stay.
        if (!request.target.startsWith("/?"))
            result.append(request);
    }
    return result;
}
