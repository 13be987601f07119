#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One running program per user and preference file: two copies would run the
// same timers and overwrite each other's stored lists. The first start holds
// a lock and listens on a local socket; a later start finds the lock, asks
// the first one to show its window, and gives up.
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
    bool claim(bool askRunningToShow = true);

Q_SIGNALS:
    // A later start asked this one to show its window.
    void activationRequested();

private:
    bool _askRunningToShow();

    QString m_name;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
