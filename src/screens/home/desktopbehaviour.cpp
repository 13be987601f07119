#include "desktopbehaviour.h"

#include "approot.h"
#include "loginstart.h"
#include "services/storageservice.h"
#include "services/systemnetwork.h"
#include "utils/qmlaction.h"

#include <QPointer>
#include <exception>

DesktopBehaviour::DesktopBehaviour(QObject *parent)
    : DesktopBehaviour(AppRoot::instance() ? AppRoot::instance()->storage() : nullptr, parent)
{
}

DesktopBehaviour::DesktopBehaviour(StorageService *storage, QObject *parent)
    : QObject(parent), m_storage(storage)
{
    _loadSettings();
}

void DesktopBehaviour::_loadSettings()
{
    m_startAtLogin = LoginStart::isEnabled();
    if (!m_storage || !m_storage->isInitialized())
        return;
    m_notifyOnFailure = m_storage->isNotifyOnFailure();
    m_useSystemProxy = m_storage->isUseSystemProxy();
}

QCoro::QmlTask DesktopBehaviour::setStartAtLogin(bool enabled)
{
    return qmlAction(_setStartAtLogin(enabled));
}

QCoro::QmlTask DesktopBehaviour::setNotifyOnFailure(bool notify)
{
    return qmlAction(_setNotifyOnFailure(notify));
}

QCoro::QmlTask DesktopBehaviour::setUseSystemProxy(bool use)
{
    return qmlAction(_setUseSystemProxy(use));
}

QCoro::Task<> DesktopBehaviour::_setStartAtLogin(bool enabled)
{
    std::exception_ptr failure;
    try {
        LoginStart::setEnabled(enabled);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever became of the entry, the switch shows it.
    m_startAtLogin = LoginStart::isEnabled();
    Q_EMIT changed();
    if (failure)
        std::rethrow_exception(failure);
    co_return;
}

QCoro::Task<> DesktopBehaviour::_setNotifyOnFailure(bool notify)
{
    QPointer<DesktopBehaviour> self(this);
    try {
        co_await m_storage->saveNotifyOnFailure(notify);
    } catch (...) {
        if (self)
            Q_EMIT changed(); // the switch goes back to what is stored
        throw;
    }
    if (!self)
        co_return;
    m_notifyOnFailure = notify;
    Q_EMIT changed();
}

QCoro::Task<> DesktopBehaviour::_setUseSystemProxy(bool use)
{
    QPointer<DesktopBehaviour> self(this);
    StorageService *storage = m_storage;
    try {
        co_await storage->saveUseSystemProxy(use);
    } catch (...) {
        if (self)
            Q_EMIT changed();
        throw;
    }
    // The choice is stored: from now on every request follows it, also
    // when the section has closed meanwhile.
    SystemNetwork::useSystemProxy(use);
    if (!self)
        co_return;
    m_useSystemProxy = use;
    Q_EMIT changed();
}
