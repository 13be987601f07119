// The system's network settings as the program uses them, with real sockets:
// a CONNECT proxy on loopback named by the environment, the only way to the
// local HTTPS server under a bucket's name that no resolver knows; the user's
// choice not to use it; a proxy that wants a password or is not there; and
// the certificate authorities of SSL_CERT_FILE.
#include "connectproxy.h"
#include "localossserver.h"
#include "services/oss/failurehints.h"
#include "services/oss/ossservice.h"
#include "services/oss/systemnetwork.h"
#include "services/oss/transfertuning.h"
#include "taskwait.h"
#include "testplatform.h"
#include "utils/error.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kBucket = QStringLiteral("test-bucket");
// Under the reserved .test domain, which never resolves: a request reaches
// the server only through the proxy. The server's certificate names it.
const QString kEndpoint = QStringLiteral("oss.test");
const QString kConnectLine = QStringLiteral("CONNECT test-bucket.oss.test:443 HTTP/1.1");

// What the connection test tells the user, or nothing when it passed.
std::optional<QString> failureOf(const OssConnectionCheck &check)
{
    if (!check.failure)
        return std::nullopt;
    return FailureHints::connectionText(*check.failure);
}

void setEnv(const char *name, const QString &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}
} // namespace

class TestSystemNetwork : public QObject
{
    Q_OBJECT

    LocalOssServer m_server{LocalOssServer::Options{.tls = true, .region = QStringLiteral("cn-test")}};
    std::unique_ptr<ConnectProxy> m_proxy;
    AccountModel m_account;
    BucketConfig m_bucket;

    // A client as a run makes one: its own network access, nothing routed.
    std::unique_ptr<OssService> client() const
    {
        return std::make_unique<OssService>(m_account, m_bucket, nullptr);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure that may pass is still tried again, without the wait.
        OssTimings timings;
        timings.firstRetryDelay = std::chrono::milliseconds(10);
        OssTimings::setDefaults(timings);
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_account = AccountModel{QStringLiteral("acc"), QStringLiteral("账户"), QStringLiteral("LTAItestkey"),
                                 QStringLiteral("test-secret"), LocalDateTime::now()};
        m_bucket = BucketConfig{
            QStringLiteral("bkt"),     QStringLiteral("acc"), QStringLiteral("桶"), kBucket, kEndpoint,
            QStringLiteral("cn-test"), LocalDateTime::now()};
        m_server.putObject(kBucket, QStringLiteral("docs/a.txt"), "kelvane");
    }

    void init()
    {
        m_proxy = std::make_unique<ConnectProxy>(m_server.port());
        QVERIFY(m_proxy->start());
        for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
            qunsetenv(name);
        SystemNetwork::useSystemProxy(true);
    }
    void cleanup()
    {
        m_proxy.reset();
        for (const char *name : {"https_proxy", "no_proxy"})
            qunsetenv(name);
        SystemNetwork::useSystemProxy(true);
    }

    // Runs first: until then the test CA is trusted by nobody.
    void certificatesOfSslCertFileAreTrustedBesideTheSystems()
    {
        if (!TestPlatform::followsEnvironmentNetworkSettings())
            QSKIP("SSL_CERT_FILE is Linux's; Windows has its certificate store");
        const qsizetype system = QSslConfiguration::systemCaCertificates().size();
        QVERIFY(system > 0);
        setEnv("https_proxy", m_proxy->url());
        QCOMPARE(failureOf(waitForTask(client()->checkConnection())),
                 std::optional(QStringLiteral("无法与服务器 test-bucket.oss.test 建立安全连接\n"
                                              "证书无效，或网络中有代理、防火墙干预")));

        setEnv("SSL_CERT_FILE", QStringLiteral("/nonexistent/ca.pem"));
        QCOMPARE(SystemNetwork::trustEnvironmentCertificates(), 0);
        setEnv("SSL_CERT_FILE", LocalOssServer::caCertificatePath());
        QCOMPARE(SystemNetwork::trustEnvironmentCertificates(), 1);
        qunsetenv("SSL_CERT_FILE");
        const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
        QCOMPARE(trusted.size(), system + 1);
        QVERIFY(trusted.contains(LocalOssServer::caCertificate()));
        QCOMPARE(failureOf(waitForTask(client()->checkConnection())), std::nullopt);
    }

    // Whether a request goes through the proxy is the environment's and the
    // user's call; the proxy sees every request that goes through it.
    void proxyOfTheEnvironment_data()
    {
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<bool>("useSystem");
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("environment's proxy") << QString() << true << true;
        QTest::newRow("turned off by the user") << QString() << false << false;
        QTest::newRow("host excluded by no_proxy") << QStringLiteral(".oss.test") << true << false;
        QTest::newRow("other hosts excluded") << QStringLiteral("example.com,.aliyuncs.com") << true << true;
    }
    void proxyOfTheEnvironment()
    {
        if (!TestPlatform::followsEnvironmentNetworkSettings())
            QSKIP("http_proxy and no_proxy are Linux's; Windows has the system's proxy settings");
        QFETCH(QString, noProxy);
        QFETCH(bool, useSystem);
        QFETCH(bool, throughProxy);
        setEnv("https_proxy", m_proxy->url());
        setEnv("no_proxy", noProxy);
        SystemNetwork::useSystemProxy(useSystem);

        const std::optional<QString> failure = failureOf(waitForTask(client()->checkConnection()));
        if (throughProxy) {
            QCOMPARE(failure, std::nullopt);
            QCOMPARE(m_proxy->requestLines(), QStringList{kConnectLine});
            // A whole exchange of a run goes the same way.
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("b.txt"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("through the proxy");
            f.close();
            auto oss = client();
            waitForTask(oss->uploadFile(file, QStringLiteral("docs/b.txt")));
            QCOMPARE(m_server.objectData(kBucket, QStringLiteral("docs/b.txt")),
                     QByteArray("through the proxy"));
            const QList<OssObject> listed = waitForTask(oss->listObjects(QStringLiteral("docs/")));
            QCOMPARE(listed.size(), 2);
            for (const QString &line : m_proxy->requestLines())
                QCOMPARE(line, kConnectLine);
        } else {
            // Straight to a name nobody resolves: never reaches the server.
            QVERIFY(failure.has_value());
            QVERIFY2(!failure->contains(QStringLiteral("代理")), qPrintable(*failure));
            QVERIFY(m_proxy->requestLines().isEmpty());
        }
    }

    // Proxy failures say, in the program's own words, that the proxy
    // failed, which one, how and what to do; the network stack's words go
    // to the log line only. A proxy that wants a password gets none and
    // nothing asks for one; one that refuses is not asked again.
    void proxyFailuresSayWhatHappened_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<bool>("wantsPassword");
        QTest::addColumn<QString>("reason");
        const QString check = QStringLiteral("\n请检查系统的代理设置，或在应用设置中关闭“使用系统代理”");
        QTest::newRow("wants a password")
            << QString() << true << QStringLiteral(" 要求用户名和密码（HTTP 407）");
        QTest::newRow("nothing listening")
            << QStringLiteral("closed") << false << QStringLiteral(" 拒绝了连接") + check;
        QTest::newRow("tunnel turned down")
            << QStringLiteral("denies") << false << QStringLiteral(" 拒绝了连接") + check;
        QTest::newRow("name not found") << QStringLiteral("http://proxy.kelvane.invalid:3128") << false
                                        << QStringLiteral("找不到代理服务器");
    }
    void proxyFailuresSayWhatHappened()
    {
        if (!TestPlatform::followsEnvironmentNetworkSettings())
            QSKIP("the proxy is named by http_proxy, which Windows does not follow");
        QFETCH(QString, proxy);
        QFETCH(bool, wantsPassword);
        QFETCH(QString, reason);
        QString url = proxy.isEmpty() ? m_proxy->url() : proxy;
        QString named = QStringLiteral("代理服务器 127.0.0.1:%1").arg(m_proxy->port());
        if (proxy == QLatin1String("closed")) {
            const quint16 port = m_proxy->port();
            m_proxy.reset(); // the port is free again, nobody listens
            url = QStringLiteral("http://127.0.0.1:%1").arg(port);
            named = QStringLiteral("代理服务器 127.0.0.1:%1").arg(port);
        } else if (proxy == QLatin1String("denies")) {
            m_proxy->denyTunnels();
            url = m_proxy->url();
        } else if (!proxy.isEmpty()) {
            named = QStringLiteral("代理服务器 proxy.kelvane.invalid:3128");
        }
        if (wantsPassword)
            m_proxy->requireCredentials(QStringLiteral("kelvane"), QStringLiteral("pa55word"));
        setEnv("https_proxy", url);

        OssService oss(m_account, m_bucket);
        const std::optional<QString> failure = failureOf(waitForTask(oss.checkConnection()));
        QVERIFY(failure.has_value());
        QVERIFY2(failure->contains(named) && failure->contains(reason), qPrintable(*failure));
        QVERIFY2(!failure->contains(QStringLiteral("Proxy")), qPrintable(*failure));
        // A run's requests fail with the same words, the network stack's
        // own at the end of the log line; a refusal is not tried again.
        const int tunnelsAsked = m_proxy ? int(m_proxy->requestLines().size()) : 0;
        QElapsedTimer clock;
        clock.start();
        try {
            waitForTask(oss.listObjects(QStringLiteral("docs/")));
            QFAIL("the listing went through");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().contains(named) && e.text().contains(reason.section(QLatin1Char('\n'), 0, 0)),
                     qPrintable(e.text()));
            const QString line = FailureHints::logText(e);
            QVERIFY2(line.contains(QStringLiteral("（详情: ")), qPrintable(line));
            if (!wantsPassword) {
                QVERIFY2(!line.contains(QStringLiteral("已重试")), qPrintable(line));
                QVERIFY2(clock.elapsed() < 400, qPrintable(QString::number(clock.elapsed())));
            }
        }
        if (proxy == QLatin1String("denies"))
            QCOMPARE(m_proxy->requestLines().size(), tunnelsAsked + 1);
        if (wantsPassword) {
            QCOMPARE(m_proxy->requestLines().first(), kConnectLine);
            QCOMPARE(m_server.objectData(kBucket, QStringLiteral("docs/a.txt")), QByteArray("kelvane"));
        }
    }

    // The password a proxy wants may come with the system's setting itself.
    void passwordInTheProxySettingIsUsed()
    {
        if (!TestPlatform::followsEnvironmentNetworkSettings())
            QSKIP("the proxy is named by http_proxy, which Windows does not follow");
        m_proxy->requireCredentials(QStringLiteral("kelvane"), QStringLiteral("pa55word"));
        setEnv("https_proxy", QStringLiteral("http://kelvane:pa55word@127.0.0.1:%1").arg(m_proxy->port()));
        QCOMPARE(failureOf(waitForTask(client()->checkConnection())), std::nullopt);
        QCOMPARE(m_proxy->requestLines().last(), kConnectLine);
    }

    // Object bodies written on a connection of their own take the way every
    // other request takes: the tunnel the system names, with the password
    // its setting carries, failing in the same words without one.
    void objectBodiesTakeTheSameProxy_data()
    {
        QTest::addColumn<bool>("wantsPassword");
        QTest::addColumn<bool>("passwordInSetting");
        QTest::newRow("through the proxy") << false << false;
        QTest::newRow("password in the setting") << true << true;
        QTest::newRow("password wanted, none given") << true << false;
    }
    void objectBodiesTakeTheSameProxy()
    {
        if (!TestPlatform::followsEnvironmentNetworkSettings())
            QSKIP("the proxy is named by https_proxy, which Windows does not follow");
        QFETCH(bool, wantsPassword);
        QFETCH(bool, passwordInSetting);
        const TransferTuning before = TransferTuning::defaults();
        const auto restore = qScopeGuard([before] { TransferTuning::setDefaults(before); });
        TransferTuning direct = before;
        direct.directUploadFrom = 0;
        TransferTuning::setDefaults(direct);
        if (wantsPassword)
            m_proxy->requireCredentials(QStringLiteral("kelvane"), QStringLiteral("pa55word"));
        setEnv("https_proxy",
               passwordInSetting ? QStringLiteral("http://kelvane:pa55word@127.0.0.1:%1").arg(m_proxy->port())
                                 : m_proxy->url());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("body.bin"));
        const QByteArray body(300'000, 'p');
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(body) == body.size());
        }
        const QString key = QStringLiteral("docs/body.bin");
        m_server.removeObject(kBucket, key);
        m_server.clearRequests();
        try {
            waitForTask(client()->uploadFile(path, key));
            QVERIFY(!wantsPassword || passwordInSetting);
            QCOMPARE(m_server.objectData(kBucket, key), std::optional<QByteArray>(body));
            // The PUT came from our own writer, which names no Connection.
            QCOMPARE(m_server.requests().last().method, QByteArray("PUT"));
            QCOMPARE(m_server.requests().last().header("Connection"), QByteArray());
        } catch (const KelvaneError &e) {
            QVERIFY2(wantsPassword && !passwordInSetting, qPrintable(e.text()));
            const QString named = QStringLiteral("代理服务器 127.0.0.1:%1").arg(m_proxy->port());
            QVERIFY2(e.text().contains(named) &&
                         e.text().contains(QStringLiteral(" 要求用户名和密码（HTTP 407）")),
                     qPrintable(e.text()));
            QVERIFY(!m_server.objectData(kBucket, key));
        }
        QCOMPARE(m_proxy->requestLines().last(), kConnectLine);
    }
};

QTEST_GUILESS_MAIN(TestSystemNetwork)
#include "tst_systemnetwork.moc"
