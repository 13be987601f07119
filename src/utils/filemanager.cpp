#include "filemanager.h"

#include <QProcess>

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

} // namespace

std::optional<QString> openFolderInFileManager(const QString &folder)
{
    QProcess process;
    process.setProgram(fileManagerProgram());
    process.setArguments({folder});
    // Not waited for: the file manager lives on after the click.
    if (!process.startDetached())
        return process.errorString();
    return std::nullopt;
}
