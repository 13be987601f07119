#include "folderpicker.h"

#include "portalfolderchooser.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformtheme.h>

Q_LOGGING_CATEGORY(lcPicker, "kelvane.picker", QtInfoMsg)

namespace {

// The question Qt Quick's own FolderDialog asks before it shows a native
// dialog: true on Windows and macOS, and on Linux under the GTK, KDE or
// portal platform themes.
bool platformThemeHasFolderDialog()
{
    const QPlatformTheme *theme = QGuiApplicationPrivate::platformTheme();
    return theme && theme->usePlatformNativeDialog(QPlatformTheme::FileDialog);
}

} // namespace

QCoro::Task<DesktopFolderDialog> desktopFolderDialog(QDBusConnection bus)
{
    if (qEnvironmentVariable("KELVANE_FOLDER_PICKER") == QLatin1String("own"))
        co_return DesktopFolderDialog::none;
    if (platformThemeHasFolderDialog())
        co_return DesktopFolderDialog::platform;
    // Named: GCC 12 destroys a temporary inside a co_await twice.
    PortalFolderChooser portal(bus);
    if (co_await portal.available())
        co_return DesktopFolderDialog::portal;
    co_return DesktopFolderDialog::none;
}

FolderPicker::FolderPicker(QObject *parent) : QObject(parent) {}

void FolderPicker::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

void FolderPicker::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void FolderPicker::open(const QString &currentPath, QWindow *window)
{
    if (m_busy)
        return;
    _open(currentPath, portalParentWindow(window));
}

QCoro::Task<> FolderPicker::_open(QString currentPath, QString parentWindow)
{
    if (m_busy)
        co_return;
    setBusy(true);
    QPointer<FolderPicker> self(this);
    const QString start = startFolder(currentPath);
    const DesktopFolderDialog kind = co_await desktopFolderDialog();
    if (!self)
        co_return;
    if (kind == DesktopFolderDialog::portal) {
        PortalFolderChooser portal;
        const PortalFolderChooser::Result result = co_await portal.choose(m_title, start, parentWindow);
        if (!self)
            co_return;
        setBusy(false);
        switch (result.outcome) {
        case PortalFolderChooser::Outcome::chosen:
            Q_EMIT chosen(result.path);
            break;
        case PortalFolderChooser::Outcome::cancelled:
            break;
        case PortalFolderChooser::Outcome::failed:
            // The user still gets a folder dialog.
            qCInfo(lcPicker).noquote() << "The desktop portal's folder dialog failed:" << result.error;
            Q_EMIT ownPickerNeeded(start);
            break;
        }
        co_return;
    }
    setBusy(false);
    if (kind == DesktopFolderDialog::platform)
        Q_EMIT platformDialogNeeded(QUrl::fromLocalFile(QDir::fromNativeSeparators(start)));
    else
        Q_EMIT ownPickerNeeded(start);
}

QString FolderPicker::startFolder(const QString &currentPath)
{
    const QString path = currentPath.trimmed();
    if (!path.isEmpty() && QFileInfo(path).isDir())
        return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    return QDir::toNativeSeparators(QDir::homePath());
}

QString FolderPicker::portalParentWindow(QWindow *window)
{
    // Wayland names windows only through an exported handle; without one the
    // portal's dialog is still shown, just not tied to our window.
    if (window && QGuiApplication::platformName() == QLatin1String("xcb"))
        return QStringLiteral("x11:") + QString::number(window->winId(), 16);
    return {};
}
