#pragma once

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QString>

// The one way a view calls an operation that can fail: the returned task
// resolves to an empty text on success, or to the error's text, which the
// page shows ("保存失败: " + text). Nothing is ever thrown into a view.
QCoro::QmlTask qmlAction(QCoro::Task<> operation);

// The same for an operation that answers with a text of its own.
QCoro::Task<QString> outcomeOf(QCoro::Task<> operation);
