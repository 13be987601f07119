#include "ossnetwork.h"

#include <QSslSocket>

#include <algorithm>

namespace {
// Below what servers keep an idle connection open for (OSS, like most,
// a minute or more), and long enough for the parts of one upload.
constexpr qint64 kKeptForMs = 5000;
// One per transfer in flight at most.
constexpr size_t kMostKept = 16;
} // namespace

OssNetwork::OssNetwork(QObject *parent) : QNetworkAccessManager(parent) {}

OssNetwork::~OssNetwork() = default;

std::unique_ptr<QSslSocket> OssNetwork::takeConnection(const QString &way)
{
    std::erase_if(m_kept, [](const Kept &kept) {
        return kept.since.elapsed() > kKeptForMs || kept.socket->state() != QAbstractSocket::ConnectedState ||
               kept.socket->bytesAvailable() > 0;
    });
    const auto found =
        std::find_if(m_kept.begin(), m_kept.end(), [&way](const Kept &kept) { return kept.way == way; });
    if (found == m_kept.end())
        return nullptr;
    std::unique_ptr<QSslSocket> socket = std::move(found->socket);
    m_kept.erase(found);
    return socket;
}

void OssNetwork::keepConnection(const QString &way, std::unique_ptr<QSslSocket> socket)
{
    if (m_kept.size() >= kMostKept)
        m_kept.erase(m_kept.begin());
    QElapsedTimer since;
    since.start();
    m_kept.push_back({way, std::move(socket), since});
}
