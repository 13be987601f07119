/*
 * Decides what happens when the window is asked to close, and runs the tray icon, its menu and the
 * notifications about runs. A close goes through ClosePolicy, either straight to _apply or first
 * out to the view's dialog and back through onCloseActionChosen; the tray's quit enters _apply
 * directly. The window, the settings and the runs belong to others and are held by guarded
 * pointers, so each use checks for null. initTray comes before initNotifications, which hands the
 * tray icon to the platform's notifier.
 */
#include "windowhost.h"

#include "desktopnotifier.h"
#include "providers/settingsprovider.h"
#include "providers/syncprovider.h"
#include "runalerts.h"
#include "utils/error.h"
#include "windowoptions.h"

#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>

Q_LOGGING_CATEGORY(lcWindow, "kelvane.window")

namespace {
// The key links an entry to its action: onTrayMenuItemClick compares the same text, so a key
// changed here must change there too.
struct MenuEntry
{
    const char *key; // nullptr: a separator line
    const char *label;
};
constexpr MenuEntry kMenu[] = {
    {"show", "显示主窗口"}, {nullptr, nullptr}, {"sync_all", "立即同步全部"},
    {nullptr, nullptr},     {"quit", "退出"},
};
} // namespace

// Asked at every close, not once: a panel that restarts, or a tray
// extension switched off, takes the tray away while the program runs, and a
// window hidden then could never be brought back.
WindowHost::WindowHost(QObject *parent)
    : QObject(parent), m_trayProbe([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
}

// Defined here, where the held types are complete; the header only declares them. Members go in
// reverse order: the alerts before the notifier they use, and the tray icon before its menu.
WindowHost::~WindowHost() = default;

// Needed before initNotifications, which does nothing without it. Alerts already made keep the
// provider they were given.
void WindowHost::setSyncProvider(SyncProvider *sync)
{
    if (m_sync == sync)
        return;
    m_sync = sync;
    Q_EMIT dependenciesChanged();
}

void WindowHost::setSettings(SettingsProvider *settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    Q_EMIT dependenciesChanged();
}

void WindowHost::setWindow(QWindow *window)
{
    if (m_window == window)
        return;
    m_window = window;
    Q_EMIT windowChanged();
}

bool WindowHost::trayAvailable() const
{
    return m_trayAvailable ? *m_trayAvailable : m_trayProbe();
}

void WindowHost::setTrayAvailable(bool available)
{
    // An unset value equals neither true nor false, so the first call always stores and signals,
    // even when it agrees with the probe.
    if (m_trayAvailable == available)
        return;
    m_trayAvailable = available;
    Q_EMIT trayAvailableChanged();
}

void WindowHost::initTray()
{
    if (m_tray)
        return;
    m_tray = std::make_unique<QSystemTrayIcon>();
    const QIcon icon(QString::fromLatin1(kTrayIconPath));
    if (icon.isNull()) {
        // Without its image the icon cannot be shown; the rest is not made.
        qCWarning(lcWindow) << "Cannot read the tray icon" << kTrayIconPath;
        return;
    }
    m_tray->setIcon(icon);

    m_menu = std::make_unique<QMenu>();
    for (const MenuEntry &entry : kMenu) {
        if (!entry.key) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(QString::fromUtf8(entry.label));
        const QString key = QString::fromLatin1(entry.key);
        action->setData(key);
        connect(action, &QAction::triggered, this, [this, key] { onTrayMenuItemClick(key); });
    }
    // The icon does not take ownership of the menu, so m_menu has to keep it alive.
    m_tray->setContextMenu(m_menu.get());
    m_tray->setToolTip(QString::fromUtf8(kTrayToolTip));

    // The menu opens by itself on the right button; the left one shows the window.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    showWindow();
            });
    m_tray->show();
}

void WindowHost::setNotifier(std::unique_ptr<DesktopNotifier> notifier)
{
    // The alerts hold a plain pointer to the old notifier, so they go before it is replaced.
    // Telling about runs then stops until initNotifications is called again.
    m_alerts.reset();
    m_notifier = std::move(notifier);
}

void WindowHost::initNotifications()
{
    // A call made too early, without a sync provider, leaves nothing behind and can be repeated;
    // once the alerts exist, further calls change nothing.
    if (m_alerts || !m_sync)
        return;
    if (!m_notifier)
        m_notifier = DesktopNotifier::forThisDesktop(m_tray.get());
    connect(m_notifier.get(), &DesktopNotifier::activated, this, &WindowHost::openLogs);
    m_alerts = std::make_unique<RunAlerts>(m_sync, m_settings, m_notifier.get());
}

void WindowHost::openLogs()
{
    showWindow();
    Q_EMIT logsPageRequested();
}

void WindowHost::showWindow()
{
    if (m_window)
        WindowOptions::bringToFront(m_window);
}

// A key that matches no entry is ignored. Quit skips the stored close choice, which concerns only
// the window's close button.
void WindowHost::onTrayMenuItemClick(const QString &key)
{
    if (key == QLatin1String("show"))
        showWindow();
    else if (key == QLatin1String("sync_all"))
        _syncAll();
    else if (key == QLatin1String("quit"))
        _apply(ClosePolicy::Action::Quit);
}

void WindowHost::_syncAll()
{
    // Every enabled task, one after another; nobody waits for them, and the
    // window may stay hidden meanwhile.
    if (m_sync)
        m_sync->startAllEnabledTasks();
    Q_EMIT syncAllStarted();
}

void WindowHost::onWindowClose()
{
    if (!m_settings || !m_settings->isReady()) {
        // Nothing loaded, so nothing is shown that could be kept: just end.
        _apply(ClosePolicy::Action::Quit);
        return;
    }
    const auto action = ClosePolicy::onCloseRequested(m_settings->isCloseActionSet(),
                                                      m_settings->closeAction(), trayAvailable());
    if (action == ClosePolicy::Action::AskUser)
        Q_EMIT closeActionDialogRequested();
    else
        _apply(action);
}

void WindowHost::onCloseActionChosen(const QString &action)
{
    // The tray is asked about again, since it may have gone while the dialog was open.
    _apply(ClosePolicy::afterDialog(action.isEmpty() ? std::nullopt : std::optional<QString>(action),
                                    trayAvailable()));
}

void WindowHost::_apply(ClosePolicy::Action action)
{
    switch (action) {
    case ClosePolicy::Action::HideToTray:
        if (m_window)
            m_window->hide();
        break;
    case ClosePolicy::Action::MinimizeToTaskBar:
        qCInfo(lcWindow) << "No tray to keep the window in: minimised to the task bar instead";
        if (m_window)
            m_window->showMinimized();
        break;
    case ClosePolicy::Action::Quit:
        // Nothing needs saving: every change was stored when it was made.
        if (m_window)
            m_window->hide();
        Q_EMIT quitRequested();
        break;
    // Neither changes the window: onWindowClose has turned AskUser into a signal before this
    // point, and Stay leaves everything as it is.
    case ClosePolicy::Action::AskUser:
    case ClosePolicy::Action::Stay:
        break;
    }
}

QCoro::QmlTask WindowHost::rememberCloseAction(const QString &action)
{
    return _remember(action);
}

// The text is taken by value because the coroutine can outlive the caller's string while it waits.
// Failures, missing settings included, come back as text instead of an exception, so an empty
// result means stored.
QCoro::Task<QString> WindowHost::_remember(QString action)
{
    try {
        if (!m_settings)
            throw KelvaneError(QStringLiteral("The settings are not loaded"));
        co_await m_settings->rememberCloseAction(action);
        co_return QString();
    } catch (const std::exception &e) {
        qCWarning(lcWindow) << "Could not store the close action:" << errorText(e);
        co_return errorText(e);
    }
}
