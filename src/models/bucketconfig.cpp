/*
 * Converts a bucket configuration to and from its stored JSON. Decoding is strict: the first
 * required field that is missing or of the wrong type throws, and no partly filled record is
 * returned. Only customDomain may be absent.
 */
#include "bucketconfig.h"

#include "jsonread.h"

namespace {
constexpr const char *kRecord = "BucketConfig";
}

OrderedJson BucketConfig::toJson() const
{
    OrderedJson json = OrderedJson()
                           .add(QStringLiteral("id"), id)
                           .add(QStringLiteral("accountId"), accountId)
                           .add(QStringLiteral("name"), name)
                           .add(QStringLiteral("bucketName"), bucketName)
                           .add(QStringLiteral("endpoint"), endpoint)
                           .add(QStringLiteral("region"), region)
                           .add(QStringLiteral("createdAt"), createdAt.toIsoText());
    // Only when there is one: a configuration without keeps the form it had.
    if (!customDomain.isEmpty())
        json.add(QStringLiteral("customDomain"), customDomain);
    return json.addMissing(otherFields);
}

QString BucketConfig::toJsonString() const
{
    return toJson().toCompactText();
}

BucketConfig BucketConfig::fromJson(const QJsonObject &json)
{
    using namespace JsonRead;
    BucketConfig b;
    b.id = requiredString(json, QStringLiteral("id"), kRecord);
    b.accountId = requiredString(json, QStringLiteral("accountId"), kRecord);
    b.name = requiredString(json, QStringLiteral("name"), kRecord);
    b.bucketName = requiredString(json, QStringLiteral("bucketName"), kRecord);
    b.endpoint = requiredString(json, QStringLiteral("endpoint"), kRecord);
    b.region = requiredString(json, QStringLiteral("region"), kRecord);
    b.createdAt = requiredDateTime(json, QStringLiteral("createdAt"), kRecord);
    // Absent, null and "" all end up as the empty string, which toJson then leaves out.
    b.customDomain = optionalString(json, QStringLiteral("customDomain"), kRecord).value_or(QString());
    // customDomain must be listed although it is optional. Otherwise a stored domain would also
    // sit in otherFields, and toJson would hand it to addMissing even after the user had cleared
    // the field.
    b.otherFields = JsonRead::otherFields(
        json, {"id", "accountId", "name", "bucketName", "endpoint", "region", "createdAt", "customDomain"});
    return b;
}

BucketConfig BucketConfig::fromJsonString(const QString &text)
{
    return fromJson(JsonRead::parseObject(text, kRecord));
}
