#include "filemanager.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

std::optional<QString> openFolderInFileManager(const QString &folder)
{
    const QString program = fileManagerProgram();
    // Asked first: the error of a failed start says only "No such file or
    // directory", without naming what is missing.
    if (!programExists(program))
        return missingProgramText(program);
    QProcess process;
    process.setProgram(program);
    process.setArguments({folder});
    // Not waited for: the file manager lives on after the click.
    if (!process.startDetached())
        return process.errorString();
    return std::nullopt;
}
