#include "serverprocess.h"

namespace {

// Asks the server to end, so that it removes its data folder. On Windows a
// console program has no window for terminate()'s WM_CLOSE: only kill() ends it.
void endServer(QProcess &process)
{
#ifdef Q_OS_WIN
    process.kill();
    process.waitForFinished(30'000);
#else
    process.terminate();
    if (!process.waitForFinished(30'000))
        process.kill();
#endif
}

} // namespace

bool ServerProcess::start(const QString &program, const QString &dataDir, const QString &bucket,
                          const QString &keyId, const QString &secret, const QStringList &extra)
{
    m_process.setProgram(program);
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                       QStringLiteral("--data-dir"), dataDir, QStringLiteral("--bucket"),
                                       bucket, QStringLiteral("--access-key-id"), keyId,
                                       QStringLiteral("--access-key-secret"), secret} +
                           extra);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10'000))
        return false;
    // It says "listening on http://127.0.0.1:PORT" once it accepts connections.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10'000))
            return false;
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    m_port = quint16(line.section(QLatin1Char(':'), -1).toUInt());
    return m_port != 0;
}

ServerProcess::~ServerProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    endServer(m_process);
}
