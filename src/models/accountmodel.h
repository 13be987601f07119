#pragma once

#include "localdatetime.h"
#include "utils/orderedjson.h"

#include <QJsonObject>
#include <QString>

// One cloud account. The secret is never part of its JSON form: it lives in
// the credential vault and is attached when the accounts are loaded.
struct AccountModel
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString accessKeyId MEMBER accessKeyId CONSTANT)
    Q_PROPERTY(QString accessKeySecret MEMBER accessKeySecret CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAtDateTime CONSTANT)

public:
    QString id;
    QString name;
    QString accessKeyId;
    QString accessKeySecret;
    LocalDateTime createdAt;

    // Fields of the stored form that this version does not know (written
    // by a newer one): kept as they were, and stored again with the record.
    QJsonObject otherFields;

    OrderedJson toJson() const;
    QString toJsonString() const;
    static AccountModel fromJson(const QJsonObject &json);
    static AccountModel fromJsonString(const QString &text);

    AccountModel copyWith(const QString &newName, const QString &newAccessKeyId,
                          const QString &newAccessKeySecret) const;

    QDateTime createdAtDateTime() const { return createdAt.dateTime(); }
};

Q_DECLARE_METATYPE(AccountModel)
