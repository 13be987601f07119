#include "transferwatch.h"

#include "utils/cancellation.h"

#include <QNetworkReply>

namespace {

QString seconds(std::chrono::milliseconds limit)
{
    return QString::number(limit.count() / 1000.0, 'g', 6);
}

} // namespace

TransferWatch::TransferWatch(QNetworkReply *reply, const OssTimings &timings,
                             const Cancellation *cancellation)
    : m_reply(reply), m_timings(timings)
{
    m_connect.setSingleShot(true);
    m_stall.setSingleShot(true);
    connect(&m_connect, &QTimer::timeout, this,
            [this] { cut(Cut::ConnectTimeout, connectTimeoutText(m_timings.connect)); });
    connect(&m_stall, &QTimer::timeout, this, &TransferWatch::checkStall);

    // Any sign of the peer, or of bytes leaving or arriving, ends the
    // connect phase; from then on each one restarts the stall limit.
    connect(reply, &QNetworkReply::encrypted, this, &TransferWatch::moved);
    connect(reply, &QNetworkReply::requestSent, this, &TransferWatch::moved);
    connect(reply, &QNetworkReply::metaDataChanged, this, &TransferWatch::moved);
    connect(reply, &QNetworkReply::readyRead, this, &TransferWatch::moved);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent > 0)
            moved();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > 0)
            moved();
    });
    connect(reply, &QNetworkReply::finished, this, &TransferWatch::end);
    // Its network client went away with it: the request is over all the same.
    connect(reply, &QObject::destroyed, this, [this] {
        if (!m_ended && m_cut == Cut::None)
            m_reason = QStringLiteral("请求未完成即被中止");
        end();
    });

    if (cancellation) {
        connect(cancellation, &Cancellation::cancelled, this, [this] { cut(Cut::Cancelled, stoppedText()); });
        if (cancellation->isCancelled())
            QMetaObject::invokeMethod(
                this, [this] { cut(Cut::Cancelled, stoppedText()); }, Qt::QueuedConnection);
    }
    if (reply->isFinished())
        end();
    else
        m_connect.start(m_timings.connect);
}

TransferWatch::~TransferWatch() = default;

void TransferWatch::moved()
{
    if (m_ended)
        return;
    if (!m_connected) {
        m_connected = true;
        m_connect.stop();
    }
    // Only noted here: a transfer moves many times a second, and re-arming a
    // timer each time costs more than the check when it fires.
    m_lastMove.start();
    if (!m_stall.isActive())
        m_stall.start(m_timings.stall);
}

void TransferWatch::checkStall()
{
    const std::chrono::milliseconds quiet(m_lastMove.elapsed());
    if (quiet < m_timings.stall)
        m_stall.start(m_timings.stall - quiet);
    else
        cut(Cut::StallTimeout, stallText(m_timings.stall));
}

void TransferWatch::cut(Cut why, const QString &reason)
{
    if (m_end.isWoken())
        return;
    if (!m_ended) {
        m_ended = true;
        m_cut = why;
        m_reason = reason;
        m_connect.stop();
        m_stall.stop();
        if (m_reply) {
            // Its finished() comes before abort() returns: not to us.
            disconnect(m_reply, nullptr, this, nullptr);
            m_reply->abort();
        }
    }
    if (why == Cut::ByOwner)
        QMetaObject::invokeMethod(this, &TransferWatch::announce, Qt::QueuedConnection);
    else
        announce(); // also an end that finished by itself and waits for the event loop
}

void TransferWatch::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_connect.stop();
    m_stall.stop();
    // Not from here: this runs inside the reply's own signal, which must be
    // allowed to return before anything is dropped.
    QMetaObject::invokeMethod(this, &TransferWatch::announce, Qt::QueuedConnection);
}

void TransferWatch::announce()
{
    m_end.wake();
}

QString TransferWatch::connectTimeoutText(std::chrono::milliseconds limit)
{
    return QStringLiteral("连接超时：%1 秒内未能连上服务器").arg(seconds(limit));
}

QString TransferWatch::stallText(std::chrono::milliseconds limit)
{
    return QStringLiteral("传输停滞：%1 秒内没有收发任何数据").arg(seconds(limit));
}

QString TransferWatch::stoppedText()
{
    return QStringLiteral("Stopped: Kelvane is quitting");
}
