/*
 * Tells a start of the window from a command, turns a command's arguments into a Request, and
 * carries a command's result as JSON. wantsCommandLine() comes first; parse() then yields either a
 * request or an error text for the user, and runs nothing itself. Answer's two JSON functions
 * mirror each other, so a result written by one process can be read back by another.
 */
#include "commandline.h"

#include "loginstart.h"

#include <QJsonValue>

namespace CommandLine {

// Expects the arguments without the program's name, or a bare start would count as a command.
bool wantsCommandLine(const QStringList &arguments)
{
    // The desktop starts the window with nothing, or at log-in with its one
    // argument; anything else is a command, or a mistake the command line
    // explains.
    if (arguments.isEmpty())
        return false;
    return !(arguments.size() == 1 && arguments.first() == QLatin1String(LoginStart::kArgument));
}

namespace {
// A missing request marks the failure; successful results carry an empty error instead.
Parsed failed(const QString &error)
{
    return {std::nullopt, error};
}
} // namespace

// The command must come first: "sync --json A" is accepted, "--json sync A" is an unknown option.
// Reading stops at the first mistake or request for help, so "sync --help --bad" shows the help
// while "sync --bad --help" fails.
Parsed parse(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return failed(QStringLiteral("缺少命令"));
    const QString &name = arguments.first();
    Request request;
    if (name == QLatin1String("help") || name == QLatin1String("--help") || name == QLatin1String("-h")) {
        request.command = Command::Help;
        return {request, {}};
    }
    if (name == QLatin1String("tasks"))
        request.command = Command::Tasks;
    else if (name == QLatin1String("sync"))
        request.command = Command::Sync;
    else if (name.startsWith(QLatin1Char('-')))
        return failed(QStringLiteral("未知选项: ") + name);
    else
        return failed(QStringLiteral("未知命令: ") + name);

    QStringList operands;
    bool optionsEnded = false;
    for (const QString &argument : arguments.mid(1)) {
        // After the first "--" everything is an operand, so "sync -- --json" names a task called
        // "--json".
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded &&
                   (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            return {Request{Command::Help}, {}};
        } else if (!optionsEnded && argument == QLatin1String("--json")) {
            request.json = true;
        } else if (!optionsEnded && argument == QLatin1String("--dry-run") &&
                   request.command == Command::Sync) {
            // Accepted for sync only; after tasks it falls through to the unknown options.
            request.dryRun = true;
        } else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            // A lone "-" is not an option and is kept as an operand.
            return failed(QStringLiteral("未知选项: ") + argument);
        } else {
            operands << argument;
        }
    }
    // Operands are counted only after the loop, so options may stand before or after the task.
    if (request.command == Command::Tasks && !operands.isEmpty())
        return failed(QStringLiteral("tasks 不接受参数: ") + operands.first());
    if (request.command == Command::Sync) {
        if (operands.isEmpty())
            return failed(QStringLiteral("sync 需要一个任务（名称或 id）"));
        if (operands.size() > 1)
            return failed(QStringLiteral("sync 只接受一个任务，多出: ") + operands.at(1));
        request.task = operands.first();
    }
    return {request, {}};
}

QString usage()
{
    return QStringLiteral("用法:\n"
                          "  kelvane                         打开窗口\n"
                          "  kelvane tasks [--json]          列出同步任务\n"
                          "  kelvane sync [--json] 任务      同步一次任务（任务名称或 id）\n"
                          "  kelvane sync --dry-run 任务     预览同步计划（尚不可用）\n"
                          "  kelvane help                    显示本帮助\n"
                          "\n"
                          "选项:\n"
                          "  --json     输出一个 JSON 文档\n"
                          "  --dry-run  只列出计划，不传输\n"
                          "\n"
                          "退出状态: 0 成功；1 同步有错误；2 用法错误，或任务无法运行\n"
                          "Kelvane 窗口运行时，命令交给窗口执行，结果回到终端。\n");
}

QJsonObject Answer::toJson() const
{
    return {{QStringLiteral("exitCode"), exitCode},
            {QStringLiteral("out"), QString::fromUtf8(out)},
            {QStringLiteral("err"), QString::fromUtf8(err)}};
}

Answer Answer::fromJson(const QJsonObject &json)
{
    Answer answer;
    // A missing or non-numeric exit code is read as a run with errors, so a damaged answer does
    // not pass for success (0). Missing texts become empty.
    answer.exitCode = json.value(QStringLiteral("exitCode")).toInt(kRunHadErrors);
    answer.out = json.value(QStringLiteral("out")).toString().toUtf8();
    answer.err = json.value(QStringLiteral("err")).toString().toUtf8();
    return answer;
}

} // namespace CommandLine
