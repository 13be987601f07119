#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QSystemTrayIcon;

// Shows notifications on the desktop and tells when the user clicks one.
// Each notification carries a key: a later one with the same key takes the
// place of the earlier one if it is still shown, and a click gives the key
// back. Where the desktop has no notification service, notifications go
// nowhere and nothing else changes.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // The desktop's own notifications: the notification service of the
    // session bus on Linux, the tray icon's balloon on Windows (tray may be
    // null, or later deleted).
    static std::unique_ptr<DesktopNotifier> forThisDesktop(QSystemTrayIcon *tray);

    using QObject::QObject;
    virtual void show(const QString &key, const QString &title, const QString &text) = 0;

Q_SIGNALS:
    // The user clicked the notification shown with this key.
    void activated(const QString &key);
};
