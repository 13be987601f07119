#pragma once

#include "models/synclog.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class DesktopNotifier;
class SettingsProvider;
class SyncProvider;

// Tells the user on the desktop about runs that need a look, even while the
// window is hidden: one notification for each run that ended with an error
// or settled a conflict, titled with the task's name and saying its first
// error (or conflict); none for a run that went well, and none at all while
// the user has turned them off.
class RunAlerts : public QObject
{
    Q_OBJECT
public:
    struct Alert
    {
        QString taskId;
        QString title;
        QString text;
    };

    // What a run's log calls for: a notification, or nothing.
    static std::optional<Alert> alertFor(const SyncLog &log);
    // The first line of a log's message that names a failure: the line after
    // a run's summary, or the first line of a run or attempt that failed
    // outright.
    static QString firstErrorLine(const QString &message);

    // None is owned; sync and settings outlive this.
    RunAlerts(SyncProvider *sync, SettingsProvider *settings, DesktopNotifier *notifier,
              QObject *parent = nullptr);

private:
    void _onRunEnded(const SyncLog &log);

    QPointer<SettingsProvider> m_settings;
    QPointer<DesktopNotifier> m_notifier;
};
