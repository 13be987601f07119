#pragma once

#include <QNetworkReply>
#include <QString>

// How the program's requests use the network settings of the system they run
// on: its proxy configuration, and certificate authorities named in the
// environment. Applied to the whole process, so that every client, made for a
// run or a connection test, follows them without being told.
namespace SystemNetwork {

// With use, requests go through the proxy the system names for their address
// (on Linux the environment's http_proxy, https_proxy and no_proxy or the
// desktop's settings, through libproxy; on Windows the Internet settings);
// without, straight to the server. Applies to requests made from then on.
void useSystemProxy(bool use);

// Besides the system's certificate authorities, trusts those in the PEM file
// that SSL_CERT_FILE names, as OpenSSL-based tools do: a company proxy that
// inspects TLS gives its users such a file. Nothing changes without it.
// Returns how many certificates were added.
int trustEnvironmentCertificates();

// Why the reply failed, in the program's own words for the user: a failure
// at the proxy names the proxy and what it did (a proxy that wants a
// password is never asked for one, so it fails here); any other names the
// server. The network stack's own words (reply->errorString()) are for the
// log only.
QString describeTransportFailure(const QNetworkReply *reply);
// The reply's error, a failure at the proxy told by the proxy's own codes
// (ProxyConnectionRefusedError and the like), as Qt 6.4 does not always.
QNetworkReply::NetworkError transportErrorOf(const QNetworkReply *reply);
// Whether the reply failed at the proxy its requests go through, rather
// than on the way to the server or at the server.
bool failedAtProxy(const QNetworkReply *reply);

} // namespace SystemNetwork
