// A server that accepts the connection and never answers, met by each of
// the program's requests: the connection test (its editor kept, or left
// while it waits), a run's listing, an upload and a download (its run kept,
// or its holder gone while it waits). Each ends once, with its reason, and
// nothing outlives what it belongs to. Over HTTP the request goes out and
// stalls; over HTTPS the TLS handshake never ends.
#include "accounts/accounteditor.h"
#include "backgroundrun.h"
#include "connectproxy.h"
#include "localossserver.h"
#include "memoryvault.h"
#include "providers/accountprovider.h"
#include "routingnetwork.h"
#include "services/oss/ossservice.h"
#include "services/oss/osstimings.h"
#include "services/oss/systemnetwork.h"
#include "services/storage/storageservice.h"
#include "services/sync/syncengine.h"
#include "silentlistener.h"
#include "taskwait.h"
#include "testhome.h"
#include "testplatform.h"
#include "testrecords.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

const QString kTimedOutHint = QStringLiteral("服务器长时间无响应：网络不稳定，或连接被防火墙、代理拦截");

} // namespace

class TestSilentServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Short limits, so that a silent server costs a test a second, not
    // minutes; the retries stay as they are, without their pauses.
    void initTestCase()
    {
        OssTimings timings;
        timings.connect = std::chrono::milliseconds(300);
        timings.stall = std::chrono::milliseconds(300);
        timings.firstRetryDelay = std::chrono::milliseconds(10);
        OssTimings::setDefaults(timings);
    }

    void everyRequestEndsWithItsReason_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("tls");
        for (const char *request : {"connection test", "connection test, editor left", "listing", "upload",
                                    "download", "download, holder gone"}) {
            QTest::addRow("%s, http", request) << request << false;
            QTest::addRow("%s, https", request) << request << true;
        }
    }
    void everyRequestEndsWithItsReason()
    {
        QFETCH(QString, request);
        QFETCH(bool, tls);
        // What the client says of a silent server: over HTTPS it never
        // connects, over HTTP its request goes out and nothing comes back.
        const QString reason = tls ? QStringLiteral("连接超时：0.3 秒内未能连上服务器")
                                   : QStringLiteral("传输停滞：0.3 秒内没有收发任何数据");

        TestHome home;
        LocalOssServer server(LocalOssServer::Options{.tls = tls});
        QVERIFY(server.start());
        SilentListener silent;
        QVERIFY(silent.start());
        // The requests named go to the silent listener, the rest to the
        // local OSS server, each with the host and scheme the program chose.
        auto network = std::make_unique<RoutingNetwork>(server);
        network->divert(silent.port(), [&request](QNetworkAccessManager::Operation op, const QUrl &url) {
            const bool onBucket = url.path() == QLatin1String("/");
            if (request.startsWith(QLatin1String("connection test")) || request == QLatin1String("listing"))
                return onBucket;
            if (request == QLatin1String("upload"))
                return op == QNetworkAccessManager::PutOperation;
            return op == QNetworkAccessManager::GetOperation && !onBucket;
        });

        if (request.startsWith(QLatin1String("connection test"))) {
            MemoryVault vault;
            StorageService storage(&vault);
            waitForTask(storage.init());
            AccountProvider accounts(&storage, network.get());
            waitForTask(accounts.init());
            auto editor = std::make_unique<AccountEditor>(&accounts);
            editor->load();
            editor->setName(QStringLiteral("账户"));
            editor->setAccessKeyId(testAccount().accessKeyId);
            editor->setAccessKeySecret(testAccount().accessKeySecret);
            editor->addEntry();
            editor->setEntryName(0, QStringLiteral("桶"));
            editor->setEntryBucketName(0, kTestBucket);
            QSignalSpy messages(editor.get(), &AccountEditor::messageRequested);
            QCoro::Task<> test = editor->_testConnection(0);
            if (request.endsWith(QLatin1String("left"))) {
                QTRY_COMPARE(silent.accepted(), 1);
                editor.reset();
                // It ends by its time-out, with nobody left to tell.
                waitForTask(std::move(test));
                QCOMPARE(messages.count(), 0);
            } else {
                waitForTask(std::move(test));
                QCOMPARE(messages.count(), 1);
                QCOMPARE(messages.first().at(0).toString(), QStringLiteral("连接失败，请检查配置\n") +
                                                                reason + QLatin1Char('\n') + kTimedOutHint);
                QCOMPARE(messages.first().at(1).toString(), QStringLiteral("error"));
            }
            // Someone waits at the form: a time-out is not tried again.
            QCOMPARE(silent.accepted(), 1);
            network.reset();
            QTRY_VERIFY(silent.isIdle());
            return;
        }

        QTemporaryDir dir;
        QTemporaryDir cache;
        const QString data = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(data));
        QFile mine(data + QStringLiteral("/a.txt"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own");
        mine.close();
        server.putObject(kTestBucket, QStringLiteral("r.txt"), "remote");
        auto engine = std::make_unique<SyncEngine>(network.get());
        engine->setDigestCacheFolder(cache.path());
        const SyncDirection direction =
            request == QLatin1String("upload") ? SyncDirection::Upload : SyncDirection::Download;

        BackgroundRun run;
        QCoro::Task<> running = runInBackground(engine.get(), testTask(data, direction), &run);
        if (request.endsWith(QLatin1String("holder gone"))) {
            QTRY_COMPARE(silent.accepted(), 1);
            // As the sync holder does when it goes: the run ends before
            // the engine it runs on is dropped.
            engine->cancelAll();
            QVERIFY(run.ended);
            QVERIFY(run.cancelled);
            engine.reset();
            waitForTask(std::move(running));
            QCOMPARE(silent.accepted(), 1);
        } else {
            waitForTask(std::move(running));
            QVERIFY(run.ended && !run.cancelled);
            QString failed;
            if (request == QLatin1String("listing"))
                failed = QStringLiteral("同步失败: ");
            else if (request == QLatin1String("upload"))
                failed = QStringLiteral("上传失败 a.txt: ");
            else
                failed = QStringLiteral("下载失败 r.txt: ");
            QCOMPARE(run.log.level, LogLevel::Error);
            // A listing that failed stopped the run before any file moved:
            // its failure is the whole message, not a line under counts.
            const QString said = request == QLatin1String("listing")
                                     ? run.log.message
                                     : run.log.message.section(QLatin1Char('\n'), 1);
            QCOMPARE(said, failed + reason + QStringLiteral("（") + kTimedOutHint +
                               QStringLiteral("）（已重试 3 次）"));
            // The first try and three more. Over HTTPS they queue behind the
            // one handshake that the test's network keeps open; a network of
            // the program's own is replaced instead (the next test).
            QCOMPARE(silent.accepted(), tls ? 1 : 4);
        }
        // Nothing is left open once the network it belongs to is gone.
        engine.reset();
        network.reset();
        QTRY_VERIFY(silent.isIdle());
        // Nothing but the user's own file: no partial download left behind.
        QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("a.txt")});
        QCOMPARE(server.keys(kTestBucket), QStringList{QStringLiteral("r.txt")});
    }

    // A TLS handshake that never ends is not waited on again: each try goes
    // out on a connection of its own. The client here has its own network,
    // as in the program, and reaches the listener through the system's
    // proxy, the one way to it without a network made for the test.
    void aHandshakeThatNeverEndsIsNotWaitedOnAgain()
    {
        if (!TestPlatform::followsEnvironmentNetworkSettings())
            QSKIP("the proxy is named by https_proxy, which Windows does not follow");
        SilentListener silent;
        QVERIFY(silent.start());
        ConnectProxy proxy(silent.port());
        QVERIFY(proxy.start());
        qputenv("https_proxy", proxy.url().toUtf8());
        SystemNetwork::useSystemProxy(true);
        {
            OssService oss(testAccount(), testBucket());
            try {
                waitForTask(oss.listObjects({}));
                QFAIL("a silent server answered");
            } catch (const OssError &e) {
                QCOMPARE(e.failure().kind, OssFailure::Kind::TimedOut);
                QCOMPARE(e.failure().retries, 3);
            }
            QCOMPARE(proxy.requestLines().size(), 4);
            QCOMPARE(silent.accepted(), 4);
        }
        qunsetenv("https_proxy");
        SystemNetwork::useSystemProxy(false);
        // Every one of them closed once the client is gone.
        QTRY_VERIFY(silent.isIdle());
    }
};

QTEST_GUILESS_MAIN(TestSilentServer)
#include "tst_silentserver.moc"
