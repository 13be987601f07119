#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QString>

// The folder dialog of the desktop portal (org.freedesktop.portal.FileChooser
// on the session bus), which GNOME, KDE and other Linux desktops provide
// whatever toolkit an application uses. Everything goes asynchronously, so a
// portal slow to start never stalls the window.
class PortalFolderChooser
{
public:
    enum class Outcome { chosen, cancelled, failed };
    struct Result
    {
        Outcome outcome = Outcome::failed;
        QString path; // the chosen folder, native separators
        QString error;
    };

    explicit PortalFolderChooser(QDBusConnection bus = QDBusConnection::sessionBus());

    // True when a portal on the bus can choose folders (its FileChooser is of
    // version 3 or later, which knows the "directory" option).
    QCoro::Task<bool> available();
    // Shows the portal's folder dialog over the window named by parentWindow
    // ("x11:<id in hex>", or empty), opening at startFolder.
    QCoro::Task<Result> choose(QString title, QString startFolder, QString parentWindow);

private:
    QDBusConnection m_bus;
};
