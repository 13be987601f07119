/*
 * Mirrors three switches from two sources: the start at log-in comes from LoginStart, the other
 * two from the settings provider. Each setter runs a coroutine that writes first, then updates the
 * mirrored field and emits changed. It emits changed after a failed write too, so a switch the
 * user has already flipped returns to the value that holds.
 */
#include "desktopbehaviour.h"

#include "loginstart.h"
#include "providers/settingsprovider.h"
#include "utils/error.h"
#include "utils/qmlaction.h"

#include <QPointer>
#include <exception>

DesktopBehaviour::DesktopBehaviour(QObject *parent) : QObject(parent)
{
    // No settings are assigned yet, so this call reads only the log-in state; setSettings reads
    // the rest.
    _loadSettings();
}

void DesktopBehaviour::setSettings(SettingsProvider *settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    _loadSettings();
    Q_EMIT settingsChanged();
    Q_EMIT changed();
}

void DesktopBehaviour::_loadSettings()
{
    // Read ahead of the check below because it does not depend on the settings provider.
    m_startAtLogin = LoginStart::isEnabled();
    if (!m_settings || !m_settings->isReady())
        return;
    m_notifyOnFailure = m_settings->notifyOnFailure();
    m_useSystemProxy = m_settings->useSystemProxy();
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
    // The error is held back so that the real state is read again and announced before the caller
    // learns of the failure.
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
    // Nothing is awaited here, so this statement is what makes the function a coroutine.
    co_return;
}

QCoro::Task<> DesktopBehaviour::_setNotifyOnFailure(bool notify)
{
    QPointer<DesktopBehaviour> self(this);
    if (!m_settings)
        throw KelvaneError(QStringLiteral("The settings are not loaded"));
    try {
        co_await m_settings->setNotifyOnFailure(notify);
    } catch (...) {
        // The field was not changed; the signal just makes bindings read it again. The object may
        // have gone during the wait, hence the check.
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
    if (!m_settings)
        throw KelvaneError(QStringLiteral("The settings are not loaded"));
    try {
        co_await m_settings->setUseSystemProxy(use);
    } catch (...) {
        if (self)
            Q_EMIT changed();
        throw;
    }
    // The holder applied it to every request from now on, also when the
    // section has closed meanwhile.
    if (!self)
        co_return;
    m_useSystemProxy = use;
    Q_EMIT changed();
}
