#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// What the program is asked for on its command line: the window (no
// arguments, or the start at log-in), or one of the commands that need no
// display. Parsing knows nothing of the stored data; CommandRunner carries a
// request out.
namespace CommandLine {

enum class Command { Help, Tasks, Sync };

struct Request
{
    Command command = Command::Help;
    bool json = false;
    bool dryRun = false;
    // Sync: the task's id or name, as typed.
    QString task;
};

// A request, or why the arguments make none.
struct Parsed
{
    std::optional<Request> request;
    QString error;
};

// Whether the arguments (without the program's name) are for the command
// line rather than the window.
bool wantsCommandLine(const QStringList &arguments);
Parsed parse(const QStringList &arguments);
// The usage text printed for --help and after a usage error.
QString usage();

// What a command answers: what it prints on each stream and its exit
// status. The same whether the command ran here or in the window program.
struct Answer
{
    int exitCode = 0;
    QByteArray out;
    QByteArray err;

    QJsonObject toJson() const;
    static Answer fromJson(const QJsonObject &json);
};

// Exit statuses.
inline constexpr int kSuccess = 0;
inline constexpr int kRunHadErrors = 1;
inline constexpr int kCannotRun = 2;

} // namespace CommandLine
