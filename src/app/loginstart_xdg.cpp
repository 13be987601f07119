// Start at log-in on desktops that follow the XDG autostart rules: an entry
// in $XDG_CONFIG_HOME/autostart (~/.config/autostart).
#include "loginstart.h"

#include "appidentity.h"
#include "utils/desktopentry.h"
#include "utils/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace LoginStart {

namespace {
// Keeps the choice to start at log-in in one desktop entry file, which counts as enabled when it
// can be read and its content does not switch it off. Reading, writing and removing all take the
// path from here, so they agree on the file. Enabling writes the whole entry anew, replacing any
// changes made to it.
QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + QString::fromLatin1(AppIdentity::kAppId) +
           QStringLiteral(".desktop");
}

QByteArray entryText()
{
    const QString exec =
        DesktopEntry::execValue({QCoreApplication::applicationFilePath(), QString::fromLatin1(kArgument)});
    // Both values go into one arg() call, which substitutes them in a single pass: a "%2" inside
    // exec stays as it is instead of becoming the icon name.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Kelvane\n"
                                        "Comment=登录后在系统托盘中运行，按计划同步文件夹\n"
                                        "Exec=%1\n"
                                        "Icon=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(exec, QString::fromLatin1(AppIdentity::kAppId));
    return text.toUtf8();
}
} // namespace

bool isEnabled()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return !DesktopEntry::isSwitchedOff(file.readAll());
}

void setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        // An entry that is already gone counts as success.
        if (QFile::exists(path) && !QFile::remove(path))
            throw KelvaneError(QStringLiteral("Cannot remove the autostart entry %1").arg(path));
        return;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw KelvaneError(QStringLiteral("Cannot create the folder of the autostart entry %1").arg(path));
    // The text goes to a temporary file that commit() renames over the entry, so a failure leaves
    // the old entry whole. commit() also fails after a failed write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw KelvaneError(
            QStringLiteral("Cannot write the autostart entry %1: %2").arg(path, file.errorString()));
    file.write(entryText());
    if (!file.commit())
        throw KelvaneError(
            QStringLiteral("Cannot write the autostart entry %1: %2").arg(path, file.errorString()));
}

} // namespace LoginStart
