/*
 * Copies the close action and its mark out of the settings once, then keeps the copy in step by
 * updating it after each successful write. The two public operations wrap private coroutines that
 * await the settings and emit changed. A write that throws leaves the copy as it was.
 */
#include "closebehaviour.h"

#include "providers/settingsprovider.h"
#include "utils/error.h"
#include "utils/qmlaction.h"

CloseBehaviour::CloseBehaviour(QObject *parent) : QObject(parent) {}

void CloseBehaviour::setSettings(SettingsProvider *settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    _loadSettings();
    Q_EMIT settingsChanged();
    Q_EMIT changed();
}

void CloseBehaviour::_loadSettings()
{
    // With settings that are absent or not ready, the fields keep the values they had.
    if (!m_settings || !m_settings->isReady())
        return;
    m_closeAction = m_settings->closeAction();
    m_isSet = m_settings->isCloseActionSet();
}

QString CloseBehaviour::summary() const
{
    if (!m_isSet)
        return QStringLiteral("尚未设置，下次点击关闭按钮时将弹出选择对话框");
    // Every action other than "minimize" is described as exiting.
    return QStringLiteral("当前设置：点击关闭按钮将") + (m_closeAction == QLatin1String("minimize")
                                                             ? QStringLiteral("最小化到系统托盘")
                                                             : QStringLiteral("退出程序"));
}

QCoro::QmlTask CloseBehaviour::choose(const QString &action)
{
    return qmlAction(_onActionChanged(action));
}

QCoro::QmlTask CloseBehaviour::reset()
{
    return qmlAction(_onResetSetting());
}

QCoro::Task<> CloseBehaviour::_onActionChanged(QString action)
{
    // The object may be destroyed while the write is awaited, so members are touched afterwards
    // only if this pointer is still set.
    QPointer<CloseBehaviour> self(this);
    if (!m_settings)
        throw KelvaneError(QStringLiteral("The settings are not loaded"));
    co_await m_settings->rememberCloseAction(action);
    if (!self)
        co_return;
    m_closeAction = action;
    m_isSet = true;
    Q_EMIT changed();
}

QCoro::Task<> CloseBehaviour::_onResetSetting()
{
    QPointer<CloseBehaviour> self(this);
    if (!m_settings)
        throw KelvaneError(QStringLiteral("The settings are not loaded"));
    co_await m_settings->forgetCloseAction();
    if (!self)
        co_return;
    m_isSet = false;
    Q_EMIT changed();
}
