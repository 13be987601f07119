/*
 * Takes raw arguments to a finished Answer. Help and usage errors are settled by answerAlone()
 * without touching the holders; execute() tries that first, then hands the parsed request to
 * _tasks() or _sync(). _sync() is a coroutine that may suspend while another run of the same task
 * finishes and again during its own run, so the state of the holders can change between its steps.
 * Refusals come back as ordinary Answers with a non-zero exit code.
 */
#include "commandrunner.h"

#include "commandprinter.h"
#include "providers/accountprovider.h"
#include "providers/syncprovider.h"
#include "utils/error.h"

#include <QCoro/QCoroSignal>

using CommandLine::Answer;
using CommandLine::Request;

namespace {
// The reason goes to stderr in both modes; printer.failure() adds it to stdout only for JSON.
Answer refused(const CommandPrinter &printer, const QString &reason, int exitCode = CommandLine::kCannotRun)
{
    return {exitCode, printer.failure(reason), (reason + QLatin1Char('\n')).toUtf8()};
}

// Stdout stays empty even if JSON was asked for, because a failed parse leaves no request to read
// that flag from.
Answer usageError(const QString &error)
{
    return {CommandLine::kCannotRun,
            {},
            (QStringLiteral("kelvane: ") + error + QStringLiteral("\n\n") + CommandLine::usage()).toUtf8()};
}
} // namespace

std::optional<Answer> CommandRunner::answerAlone(const QStringList &arguments)
{
    const CommandLine::Parsed parsed = CommandLine::parse(arguments);
    if (!parsed.request)
        return usageError(parsed.error);
    if (parsed.request->command == CommandLine::Command::Help)
        return Answer{CommandLine::kSuccess, CommandLine::usage().toUtf8(), {}};
    return std::nullopt;
}

// The arguments are taken by value so that the coroutine frame owns them across suspension; a
// reference could outlive the caller's list.
QCoro::Task<Answer> CommandRunner::execute(QStringList arguments)
{
    if (auto alone = answerAlone(arguments))
        co_return *alone;
    // Dereferencing relies on the check above: answerAlone() returns nothing only after these same
    // arguments parsed into a request.
    const Request request = *CommandLine::parse(arguments).request;
    if (request.command == CommandLine::Command::Tasks)
        co_return _tasks(request);
    co_return co_await _sync(request);
}

Answer CommandRunner::_tasks(const Request &request) const
{
    QList<TaskListing> listings;
    for (const SyncTask &task : m_sync->tasks()) {
        TaskListing listing{task};
        // A lookup that finds nothing leaves the name unset, which the printer shows as null or as
        // an "unknown" label.
        if (const auto account = m_accounts->getAccountById(task.accountId))
            listing.accountName = account->name;
        if (const auto config = m_accounts->getBucketConfigById(task.bucketConfigId))
            listing.bucketName = config->bucketName;
        listing.canRun = m_sync->canRun(task);
        listing.running = m_sync->isSyncing(task.id);
        listings.append(listing);
    }
    return {CommandLine::kSuccess, CommandPrinter(request.json).tasks(listings), {}};
}

QCoro::Task<Answer> CommandRunner::_sync(Request request)
{
    const CommandPrinter printer(request.json);
    // An id names one task; a name may be shared, and then names none.
    std::optional<SyncTask> task = m_sync->getTaskById(request.task);
    if (!task) {
        QList<SyncTask> named;
        for (const SyncTask &t : m_sync->tasks())
            if (t.name == request.task)
                named.append(t);
        if (named.isEmpty())
            co_return refused(printer, QStringLiteral("未找到任务: ") + request.task);
        if (named.size() > 1) {
            QStringList ids;
            for (const SyncTask &t : std::as_const(named))
                ids << t.id;
            // The two strings share one arg() call, so a "%3" inside the typed name is not taken
            // for a placeholder.
            co_return refused(printer, QStringLiteral("有 %1 个任务名为「%2」，请用 id 指定: %3")
                                           .arg(named.size())
                                           .arg(request.task, ids.join(QStringLiteral(", "))));
        }
        task = named.first();
    }
    if (!m_sync->canRun(*task))
        co_return refused(printer, task->name + QStringLiteral(": ") + SyncProvider::missingConfigText());
    if (request.dryRun)
        co_return refused(printer, QStringLiteral("--dry-run 尚不可用: 这个版本还不能只列出计划而不传输，"
                                                  "没有同步任何文件"));

    // Never two runs of one task: one the window (or its timer) started
    // first is waited for, then the task runs once more, as asked.
    const QString taskId = task->id;
    // The signal does not say which task changed, so the condition is tested again after each
    // wake-up.
    while (m_sync->isSyncing(taskId))
        co_await qCoro(m_sync, &SyncProvider::changed);
    std::optional<SyncLog> ended;
    // Connected before the run starts so that its log cannot be missed. Logs of other tasks are
    // filtered out by id. The lambda writes to a local of this coroutine, so both ways out of the
    // run must disconnect it before that local goes away.
    const QMetaObject::Connection watch =
        QObject::connect(m_sync, &SyncProvider::runEnded, m_sync, [&ended, taskId](const SyncLog &log) {
            if (log.taskId == taskId)
                ended = log;
        });
    try {
        co_await m_sync->runSync(taskId);
    } catch (const std::exception &e) {
        QObject::disconnect(watch);
        co_return refused(printer, task->name + QStringLiteral(": ") + errorText(e));
    }
    QObject::disconnect(watch);
    // The run returned without reporting a log, so this is status 1, not the 2 used when a task
    // could not be run.
    if (!ended)
        co_return refused(printer, task->name + QStringLiteral(": 同步被中断，未写入日志"),
                          CommandLine::kRunHadErrors);
    // Reads the task again for its status after the run, falling back on the earlier copy if it is
    // no longer in the list.
    const RunResult result{m_sync->getTaskById(taskId).value_or(*task), *ended};
    // A run that ended in error still prints its result on stdout; only the exit status differs.
    co_return Answer{ended->level == LogLevel::Error ? CommandLine::kRunHadErrors : CommandLine::kSuccess,
                     printer.run(result),
                     {}};
}
