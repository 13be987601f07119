/*
 * Turns the record of a failed request into Chinese advice for the user. hintFor() chooses the
 * advice from the failure's kind, status, code and network error, and the other two functions join
 * it to the failure's own wording: logText() on one line and for other exceptions too,
 * connectionText() over two lines. An empty hint means there is nothing to advise, and both test
 * for it before adding brackets or a line break.
 */
#include "failurehints.h"

#include <QHash>

namespace FailureHints {

namespace {

// A region the bucket is not in: the credential scope named another one,
// or the endpoint is another region's.
bool isWrongRegion(const OssFailure &failure)
{
    // InvalidArgument alone is too broad to blame the region, so a detail code or the word
    // "region" in the message, in either case, has to back it.
    return failure.code == QLatin1String("InvalidArgument") &&
           (failure.ec == QLatin1String("0002-00000226") || failure.ec == QLatin1String("0002-00000228") ||
            failure.message.contains(QLatin1String("region"), Qt::CaseInsensitive));
}

} // namespace

QString hintFor(const OssFailure &failure)
{
    switch (failure.kind) {
    case OssFailure::Kind::Service: {
        static const QHash<QString, QString> byCode = {
            {QStringLiteral("PublicEndpointForbidden"),
             QStringLiteral(
                 "该存储桶不能经默认公网域名访问：请为它绑定自定义域名，并填入“自定义域名（可选）”")},
            {QStringLiteral("InvalidAccessKeyId"), QStringLiteral("AccessKey ID 不存在或已被禁用")},
            {QStringLiteral("SignatureDoesNotMatch"), QStringLiteral("AccessKey Secret 不正确")},
            {QStringLiteral("NoSuchBucket"), QStringLiteral("存储桶不存在：请检查存储桶名称和地域")},
            {QStringLiteral("AccessDenied"), QStringLiteral("此 AccessKey 无权访问该存储桶")},
            {QStringLiteral("RequestTimeTooSkewed"),
             QStringLiteral("本机时间与服务器相差过大：请校准系统时间")},
        };
        // Tested before the code table: a 301 that carries AccessDenied gets the hint about
        // addresses, not the one about permissions.
        if (failure.status >= 300 && failure.status <= 399)
            return QStringLiteral("服务器要求重定向到其他地址：请检查区域、Endpoint 或自定义域名");
        // InvalidArgument has no row in the table, so without this test a wrong region would end
        // with an empty hint.
        if (isWrongRegion(failure))
            return QStringLiteral("地域与存储桶不符：请选择存储桶所在的地域");
        // A code without a row yields a default QString, which callers take as no hint.
        return byCode.value(failure.code);
    }
    case OssFailure::Kind::TimedOut:
        return QStringLiteral("服务器长时间无响应：网络不稳定，或连接被防火墙、代理拦截");
    case OssFailure::Kind::Transport:
        // Both branches inside return, so a failure at the proxy never reaches the switch below,
        // whose advice concerns the route to the bucket.
        if (failure.atProxy) {
            switch (failure.networkError) {
            case QNetworkReply::ProxyConnectionRefusedError:
            case QNetworkReply::ProxyNotFoundError:
                return QStringLiteral("请检查系统的代理设置，或在应用设置中关闭“使用系统代理”");
            default:
                // A proxy that wants a password says what to do itself.
                return {};
            }
        }
        switch (failure.networkError) {
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("请检查网络连接、地域或自定义域名");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("证书无效，或网络中有代理、防火墙干预");
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("请检查网络、代理设置或自定义域名");
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TimeoutError:
            return QStringLiteral("网络不稳定，或连接被防火墙、代理拦截");
        default:
            return {};
        }
    case OssFailure::Kind::Stopped:
    case OssFailure::Kind::Local:
        return {};
    }
    return {};
}

QString logText(const std::exception &error)
{
    // The pointer form of the cast gives null for another type of exception instead of throwing.
    const auto *oss = dynamic_cast<const OssError *>(&error);
    if (!oss)
        return errorText(error);
    QString line = oss->text();
    const QString hint = hintFor(oss->failure());
    if (!hint.isEmpty())
        line += QStringLiteral("（") + hint + QStringLiteral("）");
    if (oss->failure().retries > 0)
        line += QStringLiteral("（已重试 %1 次）").arg(oss->failure().retries);
    // The network stack's words, for whoever has to look further.
    const QString technical = oss->failure().technical;
    // Skipped when the line already quotes these words, so that the log does not say them twice.
    if (!technical.isEmpty() && !line.contains(technical))
        line += QStringLiteral("（详情: ") + technical + QStringLiteral("）");
    return line;
}

QString connectionText(const OssFailure &failure)
{
    const QString hint = hintFor(failure);
    return hint.isEmpty() ? failure.summary() : failure.summary() + QLatin1Char('\n') + hint;
}

} // namespace FailureHints
