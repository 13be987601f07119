/*
 * Turns a task that may throw into one that yields a text: outcomeOf() awaits it and catches, and
 * qmlAction() wraps the result for QML.
 */
#include "qmlaction.h"

#include "error.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAction, "kelvane.action")

QCoro::Task<QString> outcomeOf(QCoro::Task<> operation)
{
    try {
        co_await std::move(operation);
        co_return QString();
    } catch (const std::exception &e) {
        // Logged here as well, because the exception ends at this point and only its text travels
        // on.
        qCInfo(lcAction) << "an action failed:" << errorText(e);
        co_return errorText(e);
    }
}

QCoro::QmlTask qmlAction(QCoro::Task<> operation)
{
    return outcomeOf(std::move(operation));
}
