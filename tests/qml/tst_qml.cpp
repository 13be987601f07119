// The runner of the Qt Quick tests: the application is prepared as the
// program prepares it; each test file then starts the real program through
// TestSupport.
#include "startup.h"

#include <QApplication>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable() { Startup::prepareApplication(); }
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
};

int main(int argc, char **argv)
{
    // The tray icon's menu is a widget: the runner's own application object
    // would be a QGuiApplication.
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "kelvane_qml", nullptr, &setup);
}
#include "tst_qml.moc"
