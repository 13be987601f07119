#include "filemanager.h"

#include <QCoro/QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>

namespace {

QString fileManagerProgram()
{
    const QString chosen = qEnvironmentVariable("KELVANE_FILE_MANAGER");
    if (!chosen.isEmpty())
        return chosen;
#ifdef Q_OS_WIN
    return QStringLiteral("explorer.exe");
#else
    return QStringLiteral("xdg-open");
#endif
}

// Whether the handler's exit code tells a failure: explorer.exe ends with 1
// whether it showed the folder or not.
bool exitCodeTellsFailure()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

// How long a handler may take to hand the folder over and end.
constexpr std::chrono::milliseconds kHandOver{10'000};

// What a handler's exit code means, where the handler says (xdg-open's
// manual page).
QString exitText(const QString &program, int code)
{
    QString text = program + QStringLiteral(" 以代码 %1 结束").arg(code);
    if (program == QLatin1String("xdg-open")) {
        switch (code) {
        case 2:
            return text + QStringLiteral("（文件夹不存在）");
        case 3:
            return text + QStringLiteral("（找不到可打开文件夹的程序，请安装文件管理器）");
        case 4:
            return text + QStringLiteral("（文件管理器未能打开文件夹）");
        default:
            break;
        }
    }
    return text;
}

// Says which program is missing and, where it is known, what brings it.
QString missingProgramText(const QString &program)
{
    if (program == QLatin1String("xdg-open"))
        return QStringLiteral("找不到程序 xdg-open，请安装 xdg-utils 软件包");
    return QStringLiteral("找不到程序 ") + program;
}

bool programExists(const QString &program)
{
    const QFileInfo given(program);
    if (given.isAbsolute())
        return given.isFile() && given.isExecutable();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

QCoro::Task<std::optional<QString>> openFolderInFileManager(QString folder)
{
    const QString program = fileManagerProgram();
    // Asked first: the error of a failed start says only "No such file or
    // directory", without naming what is missing.
    if (!programExists(program))
        co_return missingProgramText(program);
    // Owned by nobody but itself: a file manager that lives on after the
    // click is not ended with this call.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments({folder});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!co_await qCoro(process).waitForStarted()) {
        const QString error = process->errorString();
        process->deleteLater();
        co_return error;
    }
    if (!exitCodeTellsFailure() || !co_await qCoro(process).waitForFinished(kHandOver)) {
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
        else
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return std::nullopt;
    }
    process->deleteLater();
    if (process->exitStatus() == QProcess::CrashExit)
        co_return QFileInfo(program).fileName() + QStringLiteral(" 异常退出");
    if (process->exitCode() != 0)
        co_return exitText(QFileInfo(program).fileName(), process->exitCode());
    co_return std::nullopt;
}
