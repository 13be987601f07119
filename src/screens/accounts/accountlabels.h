#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the accounts page writes about an account and its buckets.
class AccountLabels : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit AccountLabels(QObject *parent = nullptr);

    // The AccessKey ID with its middle hidden: its first and last four
    // characters around "****", or "****" alone for 8 characters or fewer.
    Q_INVOKABLE static QString maskKey(const QString &key);
    // A bucket chip: bucketName + " (" + region + ")".
    Q_INVOKABLE static QString bucketChip(const QString &bucketName, const QString &region);
};
