#pragma once

#include "commandline.h"

#include <QCoro/QCoroTask>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One running program per user and preference file: two copies would run the
// same timers and overwrite each other's stored lists. The first start holds
// a lock and listens on a local socket; a later start finds the lock, asks
// the first one to show its window, and gives up.
//
// A command-line start takes the same lock: without a running program it
// runs the command itself and holds the lock meanwhile; with one, it hands
// the command over and prints the answer. While a command line holds the
// lock, later starts of either kind are told it is busy and wait for it.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // key: what the lock and the socket are named after; by default the
    // current user's preference location.
    explicit SingleInstance(QString key = defaultKey(), QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultKey();
    // Where the lock file is: in the user's private runtime folder.
    QString lockFilePath() const { return m_lock.fileName(); }

    // True when this process is the one that runs. False when another one
    // already does; it has then been asked to show its window, unless
    // askRunningToShow is false.
    // A command line holding the lock makes this wait until it ends.
    bool claim(bool askRunningToShow = true);

    // What a command-line start came to: it holds the lock and runs the
    // command itself (answer empty), or the running program answered it.
    struct Handover
    {
        bool claimed = false;
        std::optional<CommandLine::Answer> answer;
    };
    // notice: told, once, when the start has to wait for another command.
    Handover claimOrHandOver(const QStringList &arguments,
                             const std::function<void(const QString &)> &notice);

    // Carries out a command a later start handed over, in the window
    // program. Until one is set, such starts hear that this one is busy and
    // try again.
    using CommandHandler = std::function<QCoro::Task<CommandLine::Answer>(QStringList)>;
    void setCommandHandler(CommandHandler handler) { m_commandHandler = std::move(handler); }

Q_SIGNALS:
    // A later start asked this one to show its window.
    void activationRequested();

private:
    enum class Reply { Done, Busy, Silent };
    Reply _askRunningToShow(bool show);
    void _listen(bool window);
    void _read(QLocalSocket *socket);
    QCoro::Task<> _serveCommand(QPointer<QLocalSocket> socket, QStringList arguments);

    QString m_name;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    // Whether this one has a window to show; a headless command line has none.
    bool m_window = true;
    CommandHandler m_commandHandler;
};
