#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class AppRoot;
class CredentialVault;
class HiddenWindow;
class QNetworkAccessManager;
class QQmlApplicationEngine;

// The start of the program once the application object exists: the
// composition root, the QML engine and the main window, shown at once and
// empty, then filled when every shared object has loaded. The program and
// its Qt Quick tests start through the same steps.
class Startup : public QObject
{
    Q_OBJECT
public:
    // Settings of the application as a whole; once per process, before the
    // first Startup: the controls' style, the font, the symbol fonts, and no
    // quitting when the window hides to the tray.
    static void prepareApplication();

    // How the window comes up: shown, as when the user starts the program,
    // or kept in the tray, as when the desktop starts it at log-in.
    enum class StartMode { Shown, InTray };
    // The mode the command line asks for (LoginStart::kArgument: in the tray).
    static StartMode startModeOf(const QStringList &arguments);

    // vault, preferencesPath and network as for AppRoot.
    explicit Startup(CredentialVault *vault = nullptr, QString preferencesPath = {},
                     QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~Startup() override;

    // Creates the window, shows it (in the tray: keeps it hidden, or
    // minimised where there is no tray to bring it back from) and starts
    // loading. nullptr when the window could not be made.
    QQuickWindow *start(StartMode mode = StartMode::Shown);

    // Whether the desktop has a system tray; the platform's answer unless
    // set.
    bool trayAvailable() const;
    void setTrayAvailable(bool available) { m_trayAvailable = available; }

    AppRoot *root() const { return m_root.get(); }
    QQuickWindow *window() const { return m_window; }
    // What lets go of the window's drawing while it is hidden; once started.
    HiddenWindow *hiddenWindow() const { return m_hidden.get(); }

private:
    // The root outlives the engine: views hold on to it until the end.
    std::unique_ptr<AppRoot> m_root;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<HiddenWindow> m_hidden;
    std::optional<bool> m_trayAvailable;
};
