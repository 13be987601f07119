#pragma once

#include "localossserver.h"
#include "models/synclog.h"
#include "models/synctask.h"
#include "services/sync/multipartrecord.h"
#include "services/sync/multipartupload.h"
#include "services/sync/syncengine.h"
#include "services/sync/syncprogress.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

class OssService;

// One local OSS-compatible server, a network routed to it over real sockets
// and a sync engine using that network, with cache and journal folders of
// its own: what every test of whole sync runs stands on. A test that needs
// more (its own part sizes, a program of the host) says so through Options
// or adds it beside the rig, so that every such test reads the same way.
struct EngineRig
{
    struct Options
    {
        bool tls = false;
        // When and how files go up in parts; the engine's own sizes unless a
        // test lowers them, so that a file of a few hundred KiB is enough.
        std::optional<MultipartSettings> parts;
        // > 0: the server takes and sends at most this many bytes a second
        // on each connection, so that a body is still going a while later.
        qint64 connectionBytesPerSecond = 0;
    };

    // The prefix of the rig's own task (see task()).
    inline static const QString kPrefix = QStringLiteral("p/");

    explicit EngineRig(bool tls = false);
    explicit EngineRig(Options options);

    // For a test program's initTestCase: failures that persist are tried
    // again at once, while the limits stay real.
    static void retryAtOnce();

    // A new engine over the same cache and journal folders: what the
    // program finds when it is started again.
    std::unique_ptr<SyncEngine> makeEngine() const;
    void restart() { engine = makeEngine(); }

    // One run to its end. With another secret the server refuses every
    // request. onEvent sees each progress report as it is made, before the
    // run goes on; progress and reports hold the run's.
    SyncLog run(const SyncTask &task, const QString &secret = QStringLiteral("test-secret"),
                std::function<void(const SyncProgress &)> onEvent = {});
    // A run of the rig's own task in that direction.
    SyncLog run(SyncDirection direction = SyncDirection::Upload,
                std::function<void(const SyncProgress &)> onEvent = {});

    // The rig's own task: the folder data() and the bucket below kPrefix.
    SyncTask task(SyncDirection direction = SyncDirection::Upload) const;
    // A path below the rig's temporary folder.
    QString folder(const QString &name) const;
    QString data() const { return folder(QStringLiteral("data")); }
    // The cache database of the folder data().
    QString cacheFile() const;
    // How the cache database names the bucket and prefix of the rig's task.
    QString remote() const;
    // The uploads in parts that the cache database of the rig's task records.
    QList<MultipartEntry> record() const;
    // An OSS client of the test's own, as another program would have.
    std::unique_ptr<OssService> client() const;

    LocalOssServer server;
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<SyncEngine> engine;
    QTemporaryDir dir;
    QTemporaryDir cacheDir;
    QTemporaryDir journalDir;
    QStringList progress;        // the words shown, in order
    QList<SyncProgress> reports; // every report
    bool started = false;

private:
    std::optional<MultipartSettings> m_parts;
};

// The words of a run's first two steps.
inline const QString kScanning = QStringLiteral("正在获取本地文件列表...");
inline const QString kListing = QStringLiteral("正在获取 OSS 文件列表...");

// A file's whole content, its folders made first; fails the test where it
// cannot.
void writeFile(const QString &path, const QByteArray &data);
// A file's whole content, or "<unreadable>".
QByteArray readFile(const QString &path);
// Content of the given size, seeded by the size: each size has content of
// its own, the same in every run.
QByteArray randomBytes(qint64 size);
QString md5Hex(const QByteArray &data);
// Relative paths in the engine's messages: the platform's separator.
QString local(QString relativeKey);
// Every file and folder below root, relative with '/', sorted; links are
// listed but not followed.
QStringList entriesUnder(const QString &root);
// The requests on objects the server took: listings left out.
QList<RecordedRequest> transfers(const LocalOssServer &server);
