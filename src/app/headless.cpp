#include "headless.h"

#include "approot.h"
#include "commandprinter.h"
#include "commandrunner.h"
#include "console.h"
#include "interruption.h"
#include "loginstart.h"
#include "services/oss/systemnetwork.h"
#include "services/storage/storageservice.h"
#include "services/sync/schedulerservice.h"
#include "singleinstance.h"
#include "utils/error.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QLocale>
#include <QLoggingCategory>
#include <QStringList>
#include <cstdio>
#include <cstring>

using CommandLine::Answer;

namespace {
void print(const Answer &answer)
{
    std::fwrite(answer.out.constData(), 1, size_t(answer.out.size()), stdout);
    std::fflush(stdout);
    std::fwrite(answer.err.constData(), 1, size_t(answer.err.size()), stderr);
    std::fflush(stderr);
}

Answer notLoaded(const AppRoot &root, const QStringList &arguments)
{
    const CommandLine::Parsed parsed = CommandLine::parse(arguments);
    const QString reason = QStringLiteral("无法载入 Kelvane 的数据: ") + root.errorText();
    return {CommandLine::kCannotRun, CommandPrinter(parsed.request && parsed.request->json).failure(reason),
            (reason + QLatin1Char('\n')).toUtf8()};
}

QCoro::Task<Answer> runHere(AppRoot *root, QStringList arguments)
{
    co_await root->load();
    if (root->status() != AppRoot::Status::Ready)
        co_return notLoaded(*root, arguments);
    // One run of one task, then the end: no task starts by its timer.
    root->syncProvider()->scheduler()->cancelAll();
    Answer answer = co_await CommandRunner(root->syncProvider(), root->accountProvider()).execute(arguments);
    try {
        co_await root->storage()->flush();
    } catch (const std::exception &e) {
        answer.err += (QStringLiteral("无法保存: ") + errorText(e) + QLatin1Char('\n')).toUtf8();
        if (answer.exitCode == CommandLine::kSuccess)
            answer.exitCode = CommandLine::kRunHadErrors;
    }
    co_return answer;
}
} // namespace

namespace Headless {

bool wanted(int argc, char *argv[])
{
    if (argc <= 1)
        return false;
    return !(argc == 2 && std::strcmp(argv[1], LoginStart::kArgument) == 0);
}

int run(int argc, char *argv[])
{
    attachParentConsole();
    QCoreApplication app(argc, argv);
    // The terminal shows what the command answers, not the program's
    // notes on its own working (QT_LOGGING_RULES still brings them back).
    QLoggingCategory::setFilterRules(QStringLiteral("kelvane.*.info=false"));
    // The same name as the window program's: the same preference file,
    // caches and credential vault entries.
    QCoreApplication::setApplicationName(QStringLiteral("Kelvane"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);

    // Help and mistakes need neither the stored data nor the lock.
    if (const auto alone = CommandRunner::answerAlone(arguments)) {
        print(*alone);
        return alone->exitCode;
    }

    SingleInstance instance;
    const SingleInstance::Handover handover = instance.claimOrHandOver(arguments, [](const QString &notice) {
        std::fputs(qPrintable(notice + QLatin1Char('\n')), stderr);
        std::fflush(stderr);
    });
    if (!handover.claimed) {
        print(*handover.answer);
        return handover.answer->exitCode;
    }

    // As in the window: the program's texts are fixed Chinese and its
    // dates use fixed patterns, whatever the user's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Company proxies that inspect TLS hand out their own authority.
    SystemNetwork::trustEnvironmentCertificates();
    AppRoot root(nullptr, {});
    // Stopped from outside, the run ends as quitting the window ends one:
    // cut off cleanly, leaving no log, and the command says so.
    onInterruption(&app, [&root] { root.quit(); });
    std::optional<Answer> answer;
    [](AppRoot *r, QStringList args, std::optional<Answer> &out) -> QCoro::Task<> {
        out = co_await runHere(r, std::move(args));
        QCoreApplication::quit();
    }(&root, arguments, answer);
    if (!answer)
        app.exec();
    print(*answer);
    return answer->exitCode;
}

QCoro::Task<Answer> answerInWindow(AppRoot *root, QStringList arguments)
{
    while (root->status() == AppRoot::Status::Loading)
        co_await qCoro(root, &AppRoot::statusChanged);
    if (root->status() != AppRoot::Status::Ready)
        co_return notLoaded(*root, arguments);
    co_return co_await CommandRunner(root->syncProvider(), root->accountProvider()).execute(arguments);
}

} // namespace Headless
