#include "appidentity.h"
#include "approot.h"
#include "headless.h"
#include "singleinstance.h"
#include "startup.h"
#include "windowoptions.h"

#include <QApplication>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(KelvanePlugin)

int main(int argc, char *argv[])
{
    // A command needs no display: it must not make the window's application.
    if (Headless::wanted(argc, argv))
        return Headless::run(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kelvane"));
    // Wayland desktops match the window to its desktop entry by this name.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::kAppId));
    const Startup::StartMode mode = Startup::startModeOf(QApplication::arguments());

    SingleInstance instance;
    // Started by the desktop at log-in while a copy already runs, nothing
    // needs showing.
    if (!instance.claim(mode == Startup::StartMode::Shown))
        return 0; // the running one shows its window instead

    Startup::prepareApplication();
    Startup startup;
    // Commands started while the window program runs are carried out here:
    // their runs show in the window, and never overlap its own.
    instance.setCommandHandler([root = startup.root()](QStringList arguments) {
        return Headless::answerInWindow(root, std::move(arguments));
    });
    QObject::connect(startup.root(), &AppRoot::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QQuickWindow *window = startup.start(mode);
    if (!window)
        return 1;
    QObject::connect(&instance, &SingleInstance::activationRequested, window,
                     [window] { WindowOptions::bringToFront(window); });
    return app.exec();
}
