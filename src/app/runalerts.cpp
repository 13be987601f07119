#include "runalerts.h"

#include "desktopnotifier.h"
#include "providers/settingsprovider.h"
#include "providers/syncprovider.h"

namespace {
// The first line of a two-way run's message that tells of a conflict: both
// sides had changed, and one version now lives on under a copy's name.
QString firstConflictLine(const QString &message)
{
    const QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QStringLiteral("冲突 ")))
            return line;
    }
    return {};
}
} // namespace

std::optional<RunAlerts::Alert> RunAlerts::alertFor(const SyncLog &log)
{
    const QString title = log.taskName.trimmed().isEmpty() ? QStringLiteral("Kelvane") : log.taskName;
    if (log.level == LogLevel::Error)
        return Alert{log.taskId, title, firstErrorLine(log.message)};
    // A conflict is settled without loss, but the user should know that a
    // copy appeared and which version kept the name.
    const QString conflict = firstConflictLine(log.message);
    if (!conflict.isEmpty())
        return Alert{log.taskId, title, conflict};
    return std::nullopt;
}

QString RunAlerts::firstErrorLine(const QString &message)
{
    // A run's message opens with its counts; the failures follow, one a line.
    const QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A run stopped before it moved a file opens with what stopped it.
    if (lines.isEmpty())
        return {};
    const QString first = lines.first().trimmed();
    if (lines.size() == 1 || first.startsWith(QStringLiteral("同步失败: ")))
        return first;
    return lines.at(1).trimmed();
}

RunAlerts::RunAlerts(SyncProvider *sync, SettingsProvider *settings, DesktopNotifier *notifier,
                     QObject *parent)
    : QObject(parent), m_settings(settings), m_notifier(notifier)
{
    connect(sync, &SyncProvider::runEnded, this, &RunAlerts::_onRunEnded);
}

void RunAlerts::_onRunEnded(const SyncLog &log)
{
    const std::optional<Alert> alert = alertFor(log);
    if (!alert || !m_notifier)
        return;
    if (m_settings && !m_settings->notifyOnFailure())
        return;
    m_notifier->show(alert->taskId, alert->title, alert->text);
}
