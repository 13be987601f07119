#include "services/sync/schedulerservice.h"

#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcSync)

SchedulerService::SchedulerService(int minuteMs, QObject *parent) : QObject(parent), m_minuteMs(minuteMs) {}

SchedulerService::~SchedulerService()
{
    cancelAll();
}

void SchedulerService::setOnTrigger(Trigger onTrigger)
{
    m_onTrigger = std::move(onTrigger);
}

void SchedulerService::scheduleTask(const SyncTask &task)
{
    cancelTask(task.id);
    if (!task.isEnabled || task.intervalMinutes <= 0)
        return;

    // QTimer takes an int of milliseconds: cap the period rather than let a
    // huge interval wrap round to a short one.
    const qint64 periodMs =
        std::min<qint64>(qint64(task.intervalMinutes) * m_minuteMs, std::numeric_limits<int>::max());
    auto *timer = new QTimer(this);
    timer->setInterval(int(periodMs));
    const QString taskId = task.id;
    connect(timer, &QTimer::timeout, this, [this, taskId] {
        if (m_onTrigger)
            m_onTrigger(taskId);
    });
    timer->start();
    m_timers.insert(taskId, timer);
    qCDebug(lcSync) << "task" << taskId << "scheduled every" << periodMs << "ms";
}

void SchedulerService::cancelTask(const QString &taskId)
{
    // The trigger may cancel the very timer whose tick is being delivered, so
    // the timer is stopped now and deleted once that delivery is over.
    if (QTimer *timer = m_timers.take(taskId)) {
        timer->stop();
        timer->disconnect(this);
        timer->deleteLater();
    }
}

void SchedulerService::cancelAll()
{
    const QStringList ids = m_timers.keys();
    for (const QString &id : ids)
        cancelTask(id);
}

void SchedulerService::reloadAll(const QList<SyncTask> &tasks)
{
    cancelAll();
    for (const SyncTask &task : tasks)
        scheduleTask(task);
}

QStringList SchedulerService::scheduledTaskIds() const
{
    QStringList ids = m_timers.keys();
    ids.sort();
    return ids;
}

int SchedulerService::intervalMs(const QString &taskId) const
{
    const QTimer *timer = m_timers.value(taskId);
    return timer ? timer->interval() : -1;
}

int SchedulerService::remainingTimeMs(const QString &taskId) const
{
    const QTimer *timer = m_timers.value(taskId);
    return timer ? timer->remainingTime() : -1;
}
