#pragma once

#include "closepolicy.h"

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class DesktopNotifier;
class QMenu;
class QSystemTrayIcon;
class RunAlerts;
class SettingsProvider;
class SyncProvider;
Q_MOC_INCLUDE("providers/settingsprovider.h")
Q_MOC_INCLUDE("providers/syncprovider.h")

// The state of the window host (AppWithTray): the tray icon with its menu,
// the desktop notifications about failed runs, and what happens when the
// window is asked to close. The view around it only forwards the window's
// close request, shows the close-action dialog when asked to, and turns to
// the logs page when asked to. What it acts on is given where it is made:
// the runs (for the tray's sync and the notifications) and the settings (for
// the close button); quitting is asked of whoever owns the program
// (quitRequested).
class WindowHost : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SyncProvider *syncProvider READ syncProvider WRITE setSyncProvider NOTIFY dependenciesChanged
                   REQUIRED)
    Q_PROPERTY(SettingsProvider *settings READ settings WRITE setSettings NOTIFY dependenciesChanged REQUIRED)
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // Whether the desktop shows a tray: asked anew each time (at every close),
    // unless a view or test set it where it knows better.
    Q_PROPERTY(bool trayAvailable READ trayAvailable WRITE setTrayAvailable NOTIFY trayAvailableChanged)

public:
    static constexpr const char *kTrayToolTip = "Kelvane - 阿里云 OSS 同步工具";
    static constexpr const char *kTrayIconPath = ":/kelvane/assets/icons/tray_icon.ico";

    explicit WindowHost(QObject *parent = nullptr);
    ~WindowHost() override;

    SyncProvider *syncProvider() const { return m_sync; }
    void setSyncProvider(SyncProvider *sync);
    SettingsProvider *settings() const { return m_settings; }
    void setSettings(SettingsProvider *settings);
    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    bool trayAvailable() const;
    void setTrayAvailable(bool available);
    // How the tray's presence is told (tests); by default the desktop is asked.
    void setTrayProbe(std::function<bool()> probe) { m_trayProbe = std::move(probe); }
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }

    // Puts the icon in the tray: image, then menu, then tool tip.
    Q_INVOKABLE void initTray();
    // Starts telling about failed runs through the desktop's notifications
    // (the platform's own unless one was set); a click on one opens the logs.
    Q_INVOKABLE void initNotifications();
    // Replaces the platform's notifier; before initNotifications.
    void setNotifier(std::unique_ptr<DesktopNotifier> notifier);
    DesktopNotifier *notifier() const { return m_notifier.get(); }
    // Shows the window on the logs page (logsPageRequested).
    Q_INVOKABLE void openLogs();
    // Shows the window, restoring it first if minimised, and focuses it.
    Q_INVOKABLE void showWindow();
    // A tray menu entry by its key: "show", "sync_all" or "quit".
    Q_INVOKABLE void onTrayMenuItemClick(const QString &key);
    // The window was asked to close: acts on the stored choice, or asks for
    // the dialog (closeActionDialogRequested) when none is stored.
    Q_INVOKABLE void onWindowClose();
    // The dialog's answer: an empty text is a cancel.
    Q_INVOKABLE void onCloseActionChosen(const QString &action);
    // Stores the choice for good (with the mark that it is made).
    // Resolves to an empty text, or to the error's text when storing failed.
    Q_INVOKABLE QCoro::QmlTask rememberCloseAction(const QString &action);

Q_SIGNALS:
    void dependenciesChanged();
    void windowChanged();
    void trayAvailableChanged();
    void closeActionDialogRequested();
    void syncAllStarted();
    void logsPageRequested();
    // The tray's quit, or a close that ends the program.
    void quitRequested();

private:
    void _apply(ClosePolicy::Action action);
    void _syncAll();
    QCoro::Task<QString> _remember(QString action);

    QPointer<SyncProvider> m_sync;
    QPointer<SettingsProvider> m_settings;
    QPointer<QWindow> m_window;
    std::optional<bool> m_trayAvailable; // set by a view or test
    std::function<bool()> m_trayProbe;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<RunAlerts> m_alerts;
};
