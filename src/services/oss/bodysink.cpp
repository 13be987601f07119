#include "bodysink.h"

#include "services/files/localfolder.h"

#include <QIODevice>

DownloadTargetSink::DownloadTargetSink(std::shared_ptr<const LocalFolder> root, const QString &relativePath,
                                       const TargetExpectation &expected, const PartialRecord &record)
    : m_target(std::move(root), relativePath, expected, record), m_body(m_target.open())
{
}

QString DownloadTargetSink::write(const QByteArray &piece)
{
    if (m_body->write(piece) == piece.size())
        return {};
    return QStringLiteral("Cannot write %1: %2").arg(m_target.path(), m_body->errorString());
}

void DownloadTargetSink::finish()
{
    m_target.commit();
}
