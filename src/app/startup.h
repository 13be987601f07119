#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <memory>

class AppRoot;
class CredentialVault;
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

    // vault, preferencesPath and network as for AppRoot.
    explicit Startup(CredentialVault *vault = nullptr, QString preferencesPath = {},
                     QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~Startup() override;

    // Creates and shows the window and starts loading. nullptr when the
    // window could not be made.
    QQuickWindow *start();

    AppRoot *root() const { return m_root.get(); }
    QQuickWindow *window() const { return m_window; }

private:
    // The root outlives the engine: views hold on to it until the end.
    std::unique_ptr<AppRoot> m_root;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
};
