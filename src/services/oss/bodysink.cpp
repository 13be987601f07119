#include "bodysink.h"

#include "services/files/localfolder.h"
#include "transfertuning.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QIODevice>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A function, not a lambda, for QtConcurrent::run inside co_await: GCC 12
// destroys a temporary with captures there twice.
QString digestKept(DownloadTarget *target, BodyDigests *digests)
{
    try {
        target->readKept([&](const char *data, qint64 size) { digests->addNow(data, size); });
        return {};
    } catch (const std::exception &e) {
        return errorText(e);
    }
}

// Why a whole body is not the object's, or nothing. verified learns whether
// a digest checked it. The service's CRC-64 is of the content whatever else
// the object is; an ETag of the MD5's form is trusted only where there is
// none (an object older than the CRC-64, or an answer that lost its
// headers on the way), the answer's before the listing's, which may be of
// a version before it. With none of them only the size is left to check.
QString mismatchOf(const ReceivedBody &received, const QString &md5, quint64 crc, qint64 bytes,
                   const std::optional<ListedVersion> &listed, bool *verified)
{
    *verified = true;
    if (received.crc64) {
        if (*received.crc64 != crc)
            return QStringLiteral("CRC-64 %1, the object's is %2")
                .arg(Crc64Digest::text(crc), Crc64Digest::text(*received.crc64));
        return {};
    }
    if (isContentMd5Etag(received.etag, received.objectType)) {
        if (received.etag.toLower() != md5)
            return QStringLiteral("MD5 %1, the object's is %2").arg(md5, received.etag.toLower());
        return {};
    }
    if (listed && isContentMd5Etag(listed->etag, listed->type)) {
        if (listed->etag.toLower() != md5)
            return QStringLiteral("MD5 %1, the listed object's is %2").arg(md5, listed->etag.toLower());
        return {};
    }
    *verified = false;
    if (listed && listed->size != bytes)
        return listed->size < 0 ? QStringLiteral("no digest, and the listing gave no size to check it by")
                                : QStringLiteral("no digest and %1 bytes, the listed object has %2")
                                      .arg(bytes)
                                      .arg(listed->size);
    return {};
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
                                       const std::optional<std::pair<QString, QString>> &continuable,
                                       const std::optional<ListedVersion> &listed)
    : m_target(std::move(root), relativePath, expected, record),
      m_writeBlock(TransferTuning::defaults().writeBlock), m_landed(landed), m_listed(listed)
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
    const QString error = co_await QtConcurrent::run(&digestKept, &m_target, &m_digests);
    if (!error.isEmpty()) {
        m_target.dropWhenDone();
        co_return error;
    }
    m_bytes = m_target.keptBytes();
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
    m_digests.reset();
    m_pending.clear();
    m_bytes = 0;
}

QString DownloadTargetSink::writeOut(const QByteArray &bytes)
{
    if (m_body->write(bytes) == bytes.size())
        return {};
    return QStringLiteral("Cannot write %1: %2").arg(m_target.path(), m_body->errorString());
}

QString DownloadTargetSink::write(const QByteArray &piece)
{
    // The digests take the piece on threads of their own while it is
    // written here.
    m_digests.add(piece);
    m_bytes += piece.size();
    if (m_pending.isEmpty() && piece.size() >= m_writeBlock)
        return writeOut(piece);
    m_pending += piece;
    if (m_pending.size() < m_writeBlock)
        return {};
    const QString error = writeOut(m_pending);
    m_pending.clear();
    return error;
}

QString DownloadTargetSink::endOfBody()
{
    if (m_pending.isEmpty())
        return {};
    const QString error = writeOut(m_pending);
    m_pending = QByteArray();
    return error;
}

void DownloadTargetSink::finish(const ReceivedBody &received)
{
    // Nothing may stay unwritten, whoever called (an empty body has no
    // end of its own).
    if (const QString error = endOfBody(); !error.isEmpty())
        throw KelvaneError(error);
    const BodyDigests::Result digests = m_digests.finish();
    const QString md5 = digests.md5;
    // A body damaged on the way, or cut short where the connection said it
    // was whole, must never take the place of a file: nor be continued.
    bool verified = false;
    const QString mismatch = mismatchOf(received, md5, digests.crc64, m_bytes, m_listed, &verified);
    if (!mismatch.isEmpty()) {
        m_target.dropWhenDone();
        throw KelvaneError(mismatchText() + QStringLiteral(": the body that arrived has ") + mismatch);
    }
    const FileIdentity identity = m_target.commit();
    if (m_landed)
        *m_landed = {md5, identity, received.crc64, verified};
}

QString DigestSink::write(const QByteArray &piece)
{
    m_digests.add(piece);
    m_bytes += piece.size();
    return {};
}

void DigestSink::finish(const ReceivedBody &received)
{
    const BodyDigests::Result digests = m_digests.finish();
    const QString md5 = digests.md5;
    bool verified = false;
    const QString mismatch = mismatchOf(received, md5, digests.crc64, m_bytes, m_listed, &verified);
    if (!mismatch.isEmpty())
        throw KelvaneError(DownloadTargetSink::mismatchText() +
                           QStringLiteral(": the body that arrived has ") + mismatch);
    *m_md5 = md5;
    if (m_verified)
        *m_verified = verified;
}
