#pragma once

#include "localdatetime.h"
#include "utils/orderedjson.h"

#include <QJsonObject>
#include <QString>

// One bucket of an account: where its requests go and how it is shown.
struct BucketConfig
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString bucketName MEMBER bucketName CONSTANT)
    Q_PROPERTY(QString endpoint MEMBER endpoint CONSTANT)
    Q_PROPERTY(QString region MEMBER region CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAtDateTime CONSTANT)
    Q_PROPERTY(QString customDomain MEMBER customDomain CONSTANT)

public:
    QString id;
    QString accountId;
    QString name;
    QString bucketName;
    QString endpoint;
    QString region;
    LocalDateTime createdAt;
    // A domain bound to the bucket (CNAME), such as oss.example.com, that
    // requests go to instead of the public endpoint: users who newly
    // activate the service must use one for buckets in Chinese mainland
    // regions. Empty when there is none.
    QString customDomain;

    // Fields of the stored form that this version does not know (written
    // by a newer one): kept as they were, and stored again with the record.
    QJsonObject otherFields;

    OrderedJson toJson() const;
    QString toJsonString() const;
    static BucketConfig fromJson(const QJsonObject &json);
    static BucketConfig fromJsonString(const QString &text);

    QDateTime createdAtDateTime() const { return createdAt.dateTime(); }
};

Q_DECLARE_METATYPE(BucketConfig)
