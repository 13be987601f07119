#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// What the logs page writes about a log.
class LogLabels : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LogLabels(QObject *parent = nullptr);

    // "信息", "警告", "错误" or "成功".
    Q_INVOKABLE static QString level(int level);
    // Whole units, truncated: "42s", "2m5s", "1h5m"; empty for no duration.
    Q_INVOKABLE static QString duration(const QVariant &milliseconds);
};
