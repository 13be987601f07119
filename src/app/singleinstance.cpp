#include "singleinstance.h"

#include "services/storage/preferencestore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

Q_LOGGING_CATEGORY(lcInstance, "kelvane.app")

namespace {
const QByteArray kShow = "show\n";

// A folder only this user can write: in a shared one such as the temporary
// folder, another local user could take the lock's or the socket's name
// first and keep the program from starting, or from being reached. On Linux
// the runtime folder (XDG_RUNTIME_DIR, which Qt checks is the user's own and
// private); on Windows, and wherever no runtime folder can be had, the
// per-user local data folder.
QString privateRuntimeFolder()
{
    QString folder;
#ifndef Q_OS_WIN
    folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(folder);
    return folder;
}

// Where later starts find the running one. On Unix a socket file in the
// private folder; Windows names pipes in a namespace of their own, where
// the server's access option limits them to the user.
QString serverAddress(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    return QDir(privateRuntimeFolder()).filePath(name + QStringLiteral(".socket"));
#endif
}

QString nameFor(const QString &key)
{
    // Socket names are short and end up as file names: hash whatever the key is.
    return QStringLiteral("kelvane-") +
           QString::fromLatin1(
               QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}
} // namespace

SingleInstance::SingleInstance(QString key, QObject *parent)
    : QObject(parent), m_name(nameFor(key)),
      m_lock(QDir(privateRuntimeFolder()).filePath(m_name + QStringLiteral(".lock")))
{
    // Held for the whole run: never treat a live holder's lock as stale by age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultKey()
{
    return QDir::home().absolutePath() + QLatin1Char('\n') + PreferenceStore::defaultFilePath();
}

bool SingleInstance::claim(bool askRunningToShow)
{
    if (!m_lock.tryLock(0)) {
        // Another start holds it (a dead holder's lock is taken over by tryLock).
        if (askRunningToShow)
            _askRunningToShow();
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed run would block listening; the lock
    // proves nobody else is using it.
    const QString address = serverAddress(m_name);
    QLocalServer::removeServer(address);
    if (m_server->listen(address))
        qCInfo(lcInstance) << "Waiting for later starts on" << m_server->fullServerName();
    else
        qCWarning(lcInstance) << "A later start will not be able to reach this one:"
                              << m_server->errorString();
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            const auto read = [this, socket] {
                if (socket->canReadLine() && socket->readLine() == kShow) {
                    qCInfo(lcInstance) << "A second start asked to show the window";
                    Q_EMIT activationRequested();
                }
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            read();
        }
    });
    return true;
}

bool SingleInstance::_askRunningToShow()
{
    // The running one may still be starting up and not listen yet: try for a
    // few seconds. This runs before any window or event loop exists.
    for (int attempt = 0; attempt < 30; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(serverAddress(m_name));
        if (socket.waitForConnected(200)) {
            socket.write(kShow);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(100);
    }
    qCWarning(lcInstance) << "Kelvane is already running but did not answer";
    return false;
}
