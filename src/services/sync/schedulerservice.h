#pragma once

#include "models/synctask.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QTimer;

// Starts sync runs of tasks at fixed intervals while the program is open: one
// repeating timer per enabled task with a positive interval, each tick handing
// the task's id to the trigger callback. Missed intervals are not made up, and
// a finished run does not touch the timer.
class SchedulerService : public QObject
{
    Q_OBJECT

public:
    using Trigger = std::function<void(QString)>;

    // minuteMs: the length of one minute of the tasks' intervals; tests
    // shorten it, the program keeps the real one.
    explicit SchedulerService(int minuteMs = 60'000, QObject *parent = nullptr);
    ~SchedulerService() override;

    // Called with the task's id on every tick; without one a tick does nothing.
    void setOnTrigger(Trigger onTrigger);

    // Replaces the task's timer: cancels it, then starts a new one, one full
    // period from now, if the task is enabled and has an interval.
    void scheduleTask(const SyncTask &task);
    void cancelTask(const QString &taskId);
    void cancelAll();
    void reloadAll(const QList<SyncTask> &tasks);

    // Ids of the tasks that have a timer, sorted.
    QStringList scheduledTaskIds() const;
    // Period of the task's timer in milliseconds, or -1 without one.
    int intervalMs(const QString &taskId) const;
    // Milliseconds until the task's next tick, or -1 without a timer.
    int remainingTimeMs(const QString &taskId) const;

private:
    int m_minuteMs;
    Trigger m_onTrigger;
    QHash<QString, QTimer *> m_timers;
};
