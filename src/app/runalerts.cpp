#include "runalerts.h"

#include "desktopnotifier.h"
#include "providers/syncprovider.h"
#include "services/storageservice.h"

namespace {
// Whether a run ended in a way the user should look at.
bool needsAttention(const SyncLog &log)
{
    // Runs that leave conflicts for the user to settle belong here too, once
    // a run reports them in its log.
    return log.level == LogLevel::error;
}
} // namespace

std::optional<RunAlerts::Alert> RunAlerts::alertFor(const SyncLog &log)
{
    if (!needsAttention(log))
        return std::nullopt;
    const QString title = log.taskName.trimmed().isEmpty() ? QStringLiteral("Kelvane") : log.taskName;
    return Alert{log.taskId, title, firstErrorLine(log.message)};
}

QString RunAlerts::firstErrorLine(const QString &message)
{
    // A run's message opens with its counts; the failures follow, one a line.
    const QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    return (lines.size() > 1 ? lines.at(1) : lines.first()).trimmed();
}

RunAlerts::RunAlerts(SyncProvider *sync, StorageService *storage, DesktopNotifier *notifier, QObject *parent)
    : QObject(parent), m_storage(storage), m_notifier(notifier)
{
    connect(sync, &SyncProvider::runEnded, this, &RunAlerts::_onRunEnded);
}

void RunAlerts::_onRunEnded(const SyncLog &log)
{
    const std::optional<Alert> alert = alertFor(log);
    if (!alert || !m_notifier)
        return;
    if (m_storage && m_storage->isInitialized() && !m_storage->isNotifyOnFailure())
        return;
    m_notifier->show(alert->taskId, alert->title, alert->text);
}
