#include "startup.h"

#include "approot.h"
#include "editabletextaccessible.h"
#include "fontchoice.h"
#include "hiddenwindow.h"
#include "keyboardnavigation.h"
#include "loginstart.h"
#include "services/oss/systemnetwork.h"
#include "symbols.h"
#include "windowoptions.h"

#include <QCoro/QCoroQml>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSystemTrayIcon>

void Startup::prepareApplication()
{
    // The controls draw themselves from the theme's colour roles; the Basic
    // style is the one meant to be dressed that way.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The only locale the program declares; its texts are fixed Chinese and
    // its dates use fixed patterns.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QGuiApplication::setFont(QFont(uiFontFamily()));
    // Glyphs drawn by the font engine at their size: Chinese text stays crisp
    // at the small sizes of the cards, and a glyph seen for the first time
    // (a new progress text) costs a rasterisation, not a distance field.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    Symbols::loadFonts();
    QCoro::Qml::registerTypes();
    // Screen readers and automation can fill the text fields, not only read them.
    installEditableTextAccessibility();
    // Hiding the window to the tray must not end the program; quitting is
    // always asked for explicitly.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Company proxies that inspect TLS hand out their own authority.
    SystemNetwork::trustEnvironmentCertificates();
}

Startup::StartMode Startup::startModeOf(const QStringList &arguments)
{
    return arguments.mid(1).contains(QLatin1String(LoginStart::kArgument)) ? StartMode::InTray
                                                                           : StartMode::Shown;
}

bool Startup::trayAvailable() const
{
    return m_trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

Startup::Startup(CredentialVault *vault, QString preferencesPath, QNetworkAccessManager *network,
                 QObject *parent)
    : QObject(parent), m_root(std::make_unique<AppRoot>(vault, preferencesPath, network))
{
}

Startup::~Startup()
{
    // Views go before the objects they show.
    m_hidden.reset();
    m_engine.reset();
}

QQuickWindow *Startup::start(StartMode mode)
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Kelvane/app/Main.qml")));
    m_window = m_engine->rootObjects().isEmpty()
                   ? nullptr
                   : qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    if (!m_window)
        return nullptr;
    // Before the first show or hide, so that a start in the tray holds no
    // drawing either.
    m_hidden = std::make_unique<HiddenWindow>(m_window);

    // The window is shown at once, empty; its content arrives when every
    // shared object has finished loading. Started at log-in it stays in the
    // tray, its timers running, until the user asks for it.
    if (mode == StartMode::Shown)
        WindowOptions::applyAndShow(m_window);
    else
        WindowOptions::applyInBackground(m_window, trayAvailable());
    KeyboardNavigation::install(m_window);
    m_root->load();
    return m_window;
}
