#include "services/oss/systemnetwork.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>

Q_LOGGING_CATEGORY(lcNetwork, "kelvane.network")

namespace {
bool isProxy(const QNetworkProxy &proxy)
{
    return proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
}

// The system's proxies for a request, without the direct connection that
// libproxy adds after them as a last resort. When the system names a proxy,
// requests go through it or fail saying why: a direct attempt after a proxy
// that cannot be found would end in a misleading "host not found", or, on a
// network that lets it through, pass by the proxy the user's administrator
// set.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        QList<QNetworkProxy> proxies = systemProxyForQuery(query);
        if (std::any_of(proxies.cbegin(), proxies.cend(), isProxy))
            proxies.removeIf([](const QNetworkProxy &p) { return p.type() == QNetworkProxy::NoProxy; });
        if (proxies.isEmpty())
            proxies << QNetworkProxy(QNetworkProxy::NoProxy);
        return proxies;
    }
};

// The proxy requests to the reply's address go through, as "host:port", or
// empty when they go straight.
QString proxyOf(const QNetworkReply *reply)
{
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(reply->url()));
    const auto found = std::find_if(proxies.cbegin(), proxies.cend(), isProxy);
    return found == proxies.cend() ? QString()
                                   : found->hostName() + QLatin1Char(':') + QString::number(found->port());
}
} // namespace

namespace SystemNetwork {

void useSystemProxy(bool use)
{
    if (use) {
        QNetworkProxyFactory::setApplicationProxyFactory(new SystemProxyFactory);
    } else {
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    qCInfo(lcNetwork) << (use ? "Requests follow the system's proxy settings"
                              : "Requests go without a proxy");
}

int trustEnvironmentCertificates()
{
    const QString path = qEnvironmentVariable("SSL_CERT_FILE");
    if (path.isEmpty())
        return 0;
    if (!QFile::exists(path)) {
        qCWarning(lcNetwork) << "SSL_CERT_FILE names" << path << "which does not exist";
        return 0;
    }
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(path, QSsl::Pem);
    if (extra.isEmpty()) {
        qCWarning(lcNetwork) << "SSL_CERT_FILE names" << path << "which holds no PEM certificate";
        return 0;
    }
    // Listed whole, the system's ones too: a configuration given a list of
    // its own no longer looks the system's up when it needs them.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    QSslConfiguration::setDefaultConfiguration(config);
    qCInfo(lcNetwork) << "Trusting" << extra.size() << "certificate authorities of" << path;
    return int(extra.size());
}

bool failedAtProxy(const QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError)
        return true;
    // Qt 6.4 reports a proxy that refuses, closes or turns down the tunnel as
    // an unknown network error in the socket's words, and one whose name
    // does not resolve as the request's host not found: through a proxy,
    // only the proxy's name is looked up here.
    if (error != QNetworkReply::UnknownNetworkError && error != QNetworkReply::HostNotFoundError)
        return false;
    return !proxyOf(reply).isEmpty();
}

QNetworkReply::NetworkError transportErrorOf(const QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (!failedAtProxy(reply))
        return error;
    if (error == QNetworkReply::HostNotFoundError)
        return QNetworkReply::ProxyNotFoundError;
    if (error != QNetworkReply::UnknownNetworkError)
        return error;
    // Qt 6.4 leaves only the socket's words to tell these apart: a proxy
    // nobody listens at ("Proxy connection refused"), one that turns the
    // tunnel down ("Proxy denied connection"), one that hangs up.
    const QString words = reply->errorString();
    if (words.contains(QLatin1String("refused"), Qt::CaseInsensitive) ||
        words.contains(QLatin1String("denied"), Qt::CaseInsensitive))
        return QNetworkReply::ProxyConnectionRefusedError;
    if (words.contains(QLatin1String("closed"), Qt::CaseInsensitive))
        return QNetworkReply::ProxyConnectionClosedError;
    if (words.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
        return QNetworkReply::ProxyTimeoutError;
    return error;
}

QString describeTransportFailure(const QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = transportErrorOf(reply);
    // The server the request was made for: its Host header where one was
    // set (the connection then goes elsewhere by name), else its URL's.
    const QByteArray named = reply->request().rawHeader("Host");
    const QString host =
        named.isEmpty() ? reply->url().host() : QString::fromLatin1(named).section(QLatin1Char(':'), 0, 0);
    if (!failedAtProxy(reply)) {
        switch (error) {
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("找不到服务器 ") + host;
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("服务器 ") + host + QStringLiteral(" 拒绝了连接");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("服务器 ") + host + QStringLiteral(" 意外断开了连接");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("连接服务器 ") + host + QStringLiteral(" 超时");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("无法与服务器 ") + host + QStringLiteral(" 建立安全连接");
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return QStringLiteral("网络连接已中断");
        case QNetworkReply::OperationCanceledError:
            return QStringLiteral("请求被中止");
        default:
            return QStringLiteral("与服务器 ") + host + QStringLiteral(" 的连接出错");
        }
    }
    const QString found = proxyOf(reply);
    const QString proxy =
        found.isEmpty() ? QStringLiteral("代理服务器") : QStringLiteral("代理服务器 ") + found;
    switch (error) {
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return proxy +
               QStringLiteral(" 要求用户名和密码（HTTP 407）。Kelvane 不会询问代理密码：请在系统的代理设置中"
                              "写明，或在应用设置中关闭“使用系统代理”");
    case QNetworkReply::ProxyConnectionRefusedError:
        return proxy + QStringLiteral(" 拒绝了连接");
    case QNetworkReply::ProxyConnectionClosedError:
        return proxy + QStringLiteral(" 意外关闭了连接");
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("找不到") + proxy;
    case QNetworkReply::ProxyTimeoutError:
        return proxy + QStringLiteral(" 响应超时");
    default:
        return proxy + QStringLiteral(" 未能建立连接");
    }
}

} // namespace SystemNetwork
