#include "singleinstance.h"

#include "services/storage/preferencestore.h"

#include "utils/error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

Q_LOGGING_CATEGORY(lcInstance, "kelvane.app")

namespace {
// The lines a later start and the running one exchange. "command" and
// "answer" carry one compact JSON object each, which holds no line break.
const QByteArray kShow = "show\n";
const QByteArray kPing = "ping\n"; // is anyone there, without showing anything
const QByteArray kDone = "ok\n";
const QByteArray kBusy = "busy\n"; // a command line runs: ask again later
const QByteArray kCommand = "command ";
const QByteArray kAnswer = "answer ";
constexpr int kConnectAttempts = 30;
constexpr unsigned long kRetryMs = 100;
// How long a start waits for the running one to say it took the request.
constexpr int kReplyMs = 2000;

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
    bool told = false;
    for (;;) {
        // A dead holder's lock is taken over by tryLock.
        if (m_lock.tryLock(0)) {
            _listen(true);
            return true;
        }
        if (_askRunningToShow(askRunningToShow) != Reply::Busy)
            return false; // the running one shows its window instead
        // A command line runs without a window: the window comes up once it
        // has ended.
        if (!told)
            qCInfo(lcInstance) << "A command-line run holds the program; waiting for it to end";
        told = true;
        QThread::msleep(kRetryMs);
    }
}

SingleInstance::Handover SingleInstance::claimOrHandOver(const QStringList &arguments,
                                                         const std::function<void(const QString &)> &notice)
{
    const QByteArray request =
        kCommand +
        QJsonDocument(QJsonObject{{QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)}})
            .toJson(QJsonDocument::Compact) +
        '\n';
    bool told = false;
    int unanswered = 0;
    for (;;) {
        if (m_lock.tryLock(0)) {
            _listen(false);
            return {true, std::nullopt};
        }
        QLocalSocket socket;
        socket.connectToServer(serverAddress(m_name));
        if (!socket.waitForConnected(200)) {
            // Still starting up, not listening yet.
            if (++unanswered >= kConnectAttempts)
                return {false,
                        CommandLine::Answer{CommandLine::kCannotRun,
                                            {},
                                            QStringLiteral("Kelvane 正在运行，但没有应答\n").toUtf8()}};
            QThread::msleep(kRetryMs);
            continue;
        }
        socket.write(request);
        // A run takes as long as it takes: the answer is waited for until
        // it comes or the program goes.
        while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState)
            socket.waitForReadyRead(1000);
        const QByteArray line = socket.canReadLine() ? socket.readLine() : socket.readAll();
        if (line == kBusy) {
            if (!told && notice)
                notice(QStringLiteral("另一个 kelvane 命令正在运行，等它结束后再执行……"));
            told = true;
            socket.disconnectFromServer();
            QThread::msleep(kRetryMs);
            continue;
        }
        if (line.startsWith(kAnswer)) {
            const QJsonObject answer = QJsonDocument::fromJson(line.mid(kAnswer.size())).object();
            return {false, CommandLine::Answer::fromJson(answer)};
        }
        return {false, CommandLine::Answer{CommandLine::kRunHadErrors,
                                           {},
                                           QStringLiteral("Kelvane 在命令完成之前退出了\n").toUtf8()}};
    }
}

void SingleInstance::_listen(bool window)
{
    m_window = window;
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
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            _read(socket);
        }
    });
}

void SingleInstance::_read(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine();
        if (line == kShow || line == kPing) {
            if (!m_window) {
                socket->write(kBusy);
                continue;
            }
            if (line == kShow) {
                qCInfo(lcInstance) << "A second start asked to show the window";
                Q_EMIT activationRequested();
            }
            socket->write(kDone);
        } else if (line.startsWith(kCommand)) {
            if (!m_commandHandler) {
                socket->write(kBusy);
                continue;
            }
            const QJsonObject request = QJsonDocument::fromJson(line.mid(kCommand.size())).object();
            QStringList arguments;
            for (const QJsonValue &argument : request.value(QStringLiteral("arguments")).toArray())
                arguments << argument.toString();
            qCInfo(lcInstance) << "A command-line start handed over:" << arguments;
            _serveCommand(socket, arguments);
        }
    }
}

QCoro::Task<> SingleInstance::_serveCommand(QPointer<QLocalSocket> socket, QStringList arguments)
{
    // The handler and this object live as long as the program.
    CommandLine::Answer answer;
    try {
        answer = co_await m_commandHandler(std::move(arguments));
    } catch (const std::exception &e) {
        answer = {CommandLine::kRunHadErrors, {}, (errorText(e) + QLatin1Char('\n')).toUtf8()};
    }
    // The one who asked may have given up meanwhile.
    if (socket && socket->state() == QLocalSocket::ConnectedState) {
        socket->write(kAnswer + QJsonDocument(answer.toJson()).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }
}

SingleInstance::Reply SingleInstance::_askRunningToShow(bool show)
{
    // The running one may still be starting up and not listen yet: try for a
    // few seconds. This runs before any window or event loop exists.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(serverAddress(m_name));
        if (socket.waitForConnected(200)) {
            socket.write(show ? kShow : kPing);
            if (!socket.waitForBytesWritten(1000))
                return Reply::Silent;
            // A program of this version says whether it took the request;
            // one that does not answer has it all the same.
            while (!socket.canReadLine() && socket.waitForReadyRead(kReplyMs)) {
            }
            const QByteArray reply = socket.canReadLine() ? socket.readLine() : QByteArray();
            socket.disconnectFromServer();
            return reply == kBusy ? Reply::Busy : reply == kDone ? Reply::Done : Reply::Silent;
        }
        QThread::msleep(kRetryMs);
    }
    qCWarning(lcInstance) << "Kelvane is already running but did not answer";
    return Reply::Silent;
}
