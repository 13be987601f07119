/*
 * Reads settings straight from the storage, with defaults while it is not ready, and keeps no copy
 * of its own. Setters pass their store to storeAndAnnounce(), which awaits it, emits changed() and
 * then rethrows a failure.
 */
#include "settingsprovider.h"

#include "services/oss/systemnetwork.h"
#include "services/storage/storageservice.h"

#include <QPointer>
#include <exception>

namespace {
// Runs a store and announces the outcome either way; storage errors reach
// the caller.
template <typename Store> QCoro::Task<> storeAndAnnounce(SettingsProvider *self, Store store)
{
    // The provider may be destroyed while the store is suspended; the guard then turns null and
    // the signal is skipped.
    QPointer<SettingsProvider> guard(self);
    std::exception_ptr failure;
    try {
        co_await store();
    } catch (...) {
        // Held back so that changed() goes out before the caller sees the error.
        failure = std::current_exception();
    }
    if (guard)
        Q_EMIT guard->changed();
    if (failure)
        std::rethrow_exception(failure);
}
} // namespace

SettingsProvider::SettingsProvider(StorageService *storage, QObject *parent)
    : QObject(parent), m_storage(storage)
{
}

bool SettingsProvider::isReady() const
{
    return m_storage && m_storage->isInitialized();
}

QString SettingsProvider::closeAction() const
{
    return isReady() ? m_storage->getCloseAction() : QStringLiteral("minimize");
}

bool SettingsProvider::isCloseActionSet() const
{
    return isReady() && m_storage->isCloseActionSet();
}

bool SettingsProvider::notifyOnFailure() const
{
    // Reads as true while not ready, whereas isCloseActionSet() reads as false then.
    return !isReady() || m_storage->isNotifyOnFailure();
}

bool SettingsProvider::useSystemProxy() const
{
    return !isReady() || m_storage->isUseSystemProxy();
}

QCoro::Task<> SettingsProvider::rememberCloseAction(QString action)
{
    // The closure captures the storage pointer, not this, so its later steps do not touch a
    // provider that may have gone.
    StorageService *storage = m_storage;
    co_await storeAndAnnounce(this, [storage, action]() -> QCoro::Task<> {
        co_await storage->saveCloseAction(action);
        co_await storage->setCloseActionConfirmed();
    });
}

QCoro::Task<> SettingsProvider::forgetCloseAction()
{
    StorageService *storage = m_storage;
    co_await storeAndAnnounce(this, [storage]() { return storage->resetCloseActionSetting(); });
}

QCoro::Task<> SettingsProvider::setNotifyOnFailure(bool notify)
{
    StorageService *storage = m_storage;
    co_await storeAndAnnounce(this, [storage, notify]() { return storage->saveNotifyOnFailure(notify); });
}

QCoro::Task<> SettingsProvider::setUseSystemProxy(bool use)
{
    StorageService *storage = m_storage;
    co_await storeAndAnnounce(this, [storage, use]() -> QCoro::Task<> {
        co_await storage->saveUseSystemProxy(use);
        // Comes after the save, so a store that throws leaves the network's current choice alone.
        SystemNetwork::useSystemProxy(use);
    });
}
