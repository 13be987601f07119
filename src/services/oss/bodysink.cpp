#include "bodysink.h"

#include "services/files/localfolder.h"

#include <QIODevice>

DownloadTargetSink::DownloadTargetSink(std::shared_ptr<const LocalFolder> root, const QString &relativePath,
                                       const TargetExpectation &expected, const PartialRecord &record,
                                       LandedFile *landed)
    : m_target(std::move(root), relativePath, expected, record), m_body(m_target.open()), m_landed(landed)
{
}

QString DownloadTargetSink::write(const QByteArray &piece)
{
    if (m_body->write(piece) == piece.size()) {
        m_digest.addData(piece.constData(), piece.size());
        return {};
    }
    return QStringLiteral("Cannot write %1: %2").arg(m_target.path(), m_body->errorString());
}

void DownloadTargetSink::finish()
{
    const FileIdentity identity = m_target.commit();
    if (m_landed)
        *m_landed = {m_digest.hexResult(), identity};
}

QString DigestSink::write(const QByteArray &piece)
{
    m_digest.addData(piece.constData(), piece.size());
    return {};
}

void DigestSink::finish()
{
    *m_md5 = m_digest.hexResult();
}
