#include "closebehaviour.h"

#include "approot.h"
#include "services/storageservice.h"
#include "utils/qmlaction.h"

#include <QPointer>

CloseBehaviour::CloseBehaviour(QObject *parent)
    : CloseBehaviour(AppRoot::instance() ? AppRoot::instance()->storage() : nullptr, parent)
{
}

CloseBehaviour::CloseBehaviour(StorageService *storage, QObject *parent) : QObject(parent), m_storage(storage)
{
    _loadSettings();
}

void CloseBehaviour::_loadSettings()
{
    if (!m_storage || !m_storage->isInitialized())
        return;
    m_closeAction = m_storage->getCloseAction();
    m_isSet = m_storage->isCloseActionSet();
}

QString CloseBehaviour::summary() const
{
    if (!m_isSet)
        return QStringLiteral("尚未设置，下次点击关闭按钮时将弹出选择对话框");
    return QStringLiteral("当前设置：点击关闭按钮将") +
           (m_closeAction == QLatin1String("minimize") ? QStringLiteral("最小化到系统托盘")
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
    QPointer<CloseBehaviour> self(this);
    StorageService *storage = m_storage;
    co_await storage->saveCloseAction(action);
    co_await storage->setCloseActionConfirmed();
    if (!self)
        co_return;
    m_closeAction = action;
    m_isSet = true;
    Q_EMIT changed();
}

QCoro::Task<> CloseBehaviour::_onResetSetting()
{
    QPointer<CloseBehaviour> self(this);
    co_await m_storage->resetCloseActionSetting();
    if (!self)
        co_return;
    m_isSet = false;
    Q_EMIT changed();
}
