#include "approot.h"

#include "services/oss/systemnetwork.h"
#include "services/storage/keychainvault.h"
#include "services/storage/storageservice.h"
#include "utils/error.h"

#include <QCoro/QCoroTask>
#include <QJSEngine>
#include <QQmlEngine>

namespace {
AppRoot *s_instance = nullptr;
}

AppRoot::AppRoot(CredentialVault *vault, QString preferencesPath, QNetworkAccessManager *network,
                 QObject *parent)
    : QObject(parent), m_network(network)
{
    if (!vault) {
        m_ownedVault = std::make_unique<KeychainVault>();
        vault = m_ownedVault.get();
    }
    m_storage = std::make_unique<StorageService>(vault, preferencesPath);
    m_themeProvider = std::make_unique<ThemeProvider>(m_storage.get(), ThemeProvider::ThemeMode::Dark);
    m_accountProvider = std::make_unique<AccountProvider>(m_storage.get(), network);
    m_syncProvider = std::make_unique<SyncProvider>(m_storage.get(), network);
    m_settingsProvider = std::make_unique<SettingsProvider>(m_storage.get());
    s_instance = this;
}

AppRoot::~AppRoot()
{
    if (s_instance == this)
        s_instance = nullptr;
}

AppRoot *AppRoot::instance()
{
    return s_instance;
}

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
        // Before anything can make a request.
        SystemNetwork::useSystemProxy(m_storage->isUseSystemProxy());
        co_await m_themeProvider->init();
        co_await m_accountProvider->init();
        // Task views name each task's account and bucket: they follow renames.
        m_syncProvider->followAccounts(m_accountProvider.get());
        co_await m_syncProvider->init();
        setStatus(Status::Ready);
    } catch (const std::exception &e) {
        setStatus(Status::Failed, ::errorText(e));
    }
}

void AppRoot::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    _quit();
}

QCoro::Task<> AppRoot::_quit()
{
    // Runs are stopped, not waited for: hashing ends within a piece, requests
    // are aborted and partial downloads removed, within a second or two
    // however big the folder. Whatever was stored stays whole, and the last
    // changes reach the disk before the process ends.
    try {
        co_await m_syncProvider->shutdown(kQuitGrace);
        if (m_storage->isInitialized())
            co_await m_storage->flush();
    } catch (const std::exception &e) {
        qWarning("Quitting: %s", qPrintable(::errorText(e)));
    }
    m_quitting = false;
    Q_EMIT quitRequested();
}

void AppRoot::setStatus(Status status, const QString &error)
{
    if (m_status == status && m_errorText == error)
        return;
    m_status = status;
    m_errorText = error;
    Q_EMIT statusChanged();
}
