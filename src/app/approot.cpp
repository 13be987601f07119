#include "approot.h"

#include "services/keychainvault.h"
#include "services/storageservice.h"
#include "utils/error.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace {
AppRoot *s_instance = nullptr;
}

AppRoot::AppRoot(CredentialVault *vault, QString preferencesPath, QObject *parent) : QObject(parent)
{
    if (!vault) {
        m_ownedVault = std::make_unique<KeychainVault>();
        vault = m_ownedVault.get();
    }
    m_storage = std::make_unique<StorageService>(vault, preferencesPath);
    m_themeProvider = std::make_unique<ThemeProvider>(m_storage.get(), ThemeProvider::ThemeMode::Dark);
    s_instance = this;
}

AppRoot::~AppRoot()
{
    if (s_instance == this)
        s_instance = nullptr;
}

AppRoot *AppRoot::instance() { return s_instance; }

AppRoot *AppRoot::create(QQmlEngine *, QJSEngine *)
{
    // The root keeps owning itself; the engine must never delete it.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

QCoro::Task<> AppRoot::load()
{
    // Each holder loads only once the one before it has: no view is built
    // before every holder has finished its init.
    try {
        co_await m_storage->init();
        co_await m_themeProvider->init();
        // AccountProvider init, then SyncProvider (with its two account
        // lookups wired) and its init, go here in that order.
        setStatus(Status::Ready);
    } catch (const std::exception &e) {
        setStatus(Status::Failed, ::errorText(e));
    }
}

void AppRoot::quit() { Q_EMIT quitRequested(); }

void AppRoot::setStatus(Status status, const QString &error)
{
    if (m_status == status && m_errorText == error)
        return;
    m_status = status;
    m_errorText = error;
    Q_EMIT statusChanged();
}
