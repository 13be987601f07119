#pragma once

#include "commandline.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <optional>

class AccountProvider;
class SyncProvider;

// Carries out a command against the program's own holders: the same task
// list, accounts, engine and logs the window works with. A headless start
// runs it on holders of its own; the window program runs the commands that
// later starts hand it, so their runs show in the window.
class CommandRunner
{
public:
    // Neither is owned; both have finished loading.
    CommandRunner(SyncProvider *sync, AccountProvider *accounts) : m_sync(sync), m_accounts(accounts) {}

    QCoro::Task<CommandLine::Answer> execute(QStringList arguments);
    // The answer to arguments that need no stored data (help, a usage
    // error); none for a command that does.
    static std::optional<CommandLine::Answer> answerAlone(const QStringList &arguments);

private:
    CommandLine::Answer _tasks(const CommandLine::Request &request) const;
    QCoro::Task<CommandLine::Answer> _sync(CommandLine::Request request);

    SyncProvider *m_sync;
    AccountProvider *m_accounts;
};
