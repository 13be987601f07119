#include "bodysink.h"

#include "services/files/localfolder.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QIODevice>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A function, not a lambda, for QtConcurrent::run inside co_await: GCC 12
// destroys a temporary with captures there twice.
QString digestKept(DownloadTarget *target, Md5Digest *md5, Crc64Digest *crc)
{
    try {
        target->readKept([&](const char *data, qint64 size) {
            md5->addData(data, size);
            crc->addData(data, size);
        });
        return {};
    } catch (const std::exception &e) {
        return errorText(e);
    }
}

} // namespace

bool isContentMd5Etag(const QString &etag, const QString &objectType)
{
    static const QRegularExpression md5(QStringLiteral("^[0-9a-fA-F]{32}$"));
    if (objectType.compare(QLatin1String("Appendable"), Qt::CaseInsensitive) == 0 ||
        objectType.compare(QLatin1String("Multipart"), Qt::CaseInsensitive) == 0)
        return false;
    return md5.match(etag).hasMatch();
}

DownloadTargetSink::DownloadTargetSink(std::shared_ptr<const LocalFolder> root, const QString &relativePath,
                                       const TargetExpectation &expected, const PartialRecord &record,
                                       LandedFile *landed,
                                       const std::optional<std::pair<QString, QString>> &continuable)
    : m_target(std::move(root), relativePath, expected, record), m_digest(std::make_unique<Md5Digest>()),
      m_landed(landed)
{
    if (continuable) {
        m_target.continueFrom(continuable->first, continuable->second);
        m_etag = continuable->second;
    }
    m_body = m_target.open();
}

QCoro::Task<QString> DownloadTargetSink::prepare()
{
    if (m_target.keptBytes() <= 0)
        co_return QString();
    // The kept bytes count in both digests of the whole body.
    const QString error = co_await QtConcurrent::run(&digestKept, &m_target, m_digest.get(), &m_crc);
    if (!error.isEmpty()) {
        m_target.dropWhenDone();
        co_return error;
    }
    co_return QString();
}

std::optional<ResumePoint> DownloadTargetSink::resumePoint() const
{
    if (m_target.keptBytes() <= 0)
        return std::nullopt;
    return ResumePoint{m_target.keptBytes(), m_etag};
}

void DownloadTargetSink::startOver()
{
    m_target.startOver();
    m_digest = std::make_unique<Md5Digest>();
    m_crc = Crc64Digest();
}

QString DownloadTargetSink::write(const QByteArray &piece)
{
    if (m_body->write(piece) == piece.size()) {
        m_digest->addData(piece.constData(), piece.size());
        m_crc.addData(piece.constData(), piece.size());
        return {};
    }
    return QStringLiteral("Cannot write %1: %2").arg(m_target.path(), m_body->errorString());
}

void DownloadTargetSink::finish(const ReceivedBody &received)
{
    const QString md5 = m_digest->hexResult();
    const quint64 crc = m_crc.result();
    // A body damaged on the way, or cut short where the connection said it
    // was whole, must never take the place of a file: nor be continued.
    // The service's CRC-64 is of the content whatever else the object is;
    // an ETag of the MD5's form is trusted only where there is none (an
    // object older than the CRC-64).
    QString mismatch;
    if (received.crc64) {
        if (*received.crc64 != crc)
            mismatch = QStringLiteral("CRC-64 %1, the object's is %2")
                           .arg(Crc64Digest::text(crc), Crc64Digest::text(*received.crc64));
    } else if (isContentMd5Etag(received.etag, received.objectType) && received.etag.toLower() != md5) {
        mismatch = QStringLiteral("MD5 %1, the object's is %2").arg(md5, received.etag.toLower());
    }
    if (!mismatch.isEmpty()) {
        m_target.dropWhenDone();
        throw KelvaneError(mismatchText() + QStringLiteral(": the body that arrived has ") + mismatch);
    }
    const FileIdentity identity = m_target.commit();
    if (m_landed)
        *m_landed = {md5, identity, received.crc64};
}

QString DigestSink::write(const QByteArray &piece)
{
    m_digest.addData(piece.constData(), piece.size());
    return {};
}

void DigestSink::finish(const ReceivedBody &)
{
    *m_md5 = m_digest.hexResult();
}
