#pragma once

#include <QProcess>
#include <QString>

// The local OSS-compatible server as a process of its own, so that its work
// does not share the benchmark's event loop. Stopped when this is destroyed.
class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts program on a free loopback port and waits until it listens;
    // extra arguments (such as "--latency-ms 30") go to the server as given.
    bool start(const QString &program, const QString &dataDir, const QString &bucket, const QString &keyId,
               const QString &secret, const QStringList &extra = {});
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};
