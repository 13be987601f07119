#include "services/sync/runlog.h"

#include "services/sync/syncengine.h"
#include "utils/ids.h"

#include <chrono>

namespace {

QString summary(const QString &head, int uploaded, int downloaded, int skipped)
{
    return head + QStringLiteral("上传 %1, 下载 %2, 跳过 %3").arg(uploaded).arg(downloaded).arg(skipped);
}

} // namespace

QString runMessage(int uploaded, int downloaded, int skipped, QStringList errors, const QStringList &notes,
                   const QString &failure)
{
    constexpr int kMaxListed = SyncEngine::kMaxListedErrors;
    // A run stopped before it moved a file did not complete: counts of
    // nothing above the reason would say both at once.
    const bool failedBeforeTransfer = !failure.isEmpty() && uploaded == 0 && downloaded == 0;
    if (!failure.isEmpty() && !failedBeforeTransfer)
        errors.append(failure);
    // Thousands of failed files (a read-only key on a big folder) would make
    // every log and the task's last error megabytes long. Errors come first:
    // the line after the summary is the one an alert shows.
    QStringList lines = errors.mid(0, kMaxListed);
    if (errors.size() > kMaxListed)
        lines.append(QStringLiteral("……另有 %1 个错误未列出").arg(errors.size() - kMaxListed));
    lines += notes.mid(0, kMaxListed);
    if (notes.size() > kMaxListed)
        lines.append(QStringLiteral("……另有 %1 个冲突未列出").arg(notes.size() - kMaxListed));
    const QString head =
        errors.isEmpty() ? QStringLiteral("同步成功: ") : QStringLiteral("同步完成（有错误）: ");
    QString message = failedBeforeTransfer ? failure : summary(head, uploaded, downloaded, skipped);
    if (!lines.isEmpty())
        message += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    return message;
}

SyncLog runLog(const SyncTask &task, const LocalDateTime &startedAt, qint64 elapsedNs, const RunTally &tally,
               const QString &failure)
{
    SyncLog log;
    log.id = newRecordId();
    log.taskId = task.id;
    log.taskName = task.name;
    log.timestamp = startedAt;
    // A settled conflict lost nothing, but left a copy the user should know
    // of: the run warns, unless something failed.
    log.level = !tally.errors.isEmpty() || !failure.isEmpty() ? LogLevel::Error
                : !tally.notes.isEmpty()                      ? LogLevel::Warning
                                                              : LogLevel::Success;
    log.message =
        runMessage(tally.uploaded, tally.downloaded, tally.skipped, tally.errors, tally.notes, failure);
    log.filesUploaded = tally.uploaded;
    log.filesDownloaded = tally.downloaded;
    log.filesSkipped = tally.skipped;
    log.filesDeleted = 0;
    log.duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(elapsedNs));
    return log;
}
