/*
 * Converts an account to and from its stored JSON. Decoding runs from the text through
 * JsonRead::parseObject to fromJson, encoding through toJson to compact text. The secret takes no
 * part in either, so a freshly decoded account has an empty one.
 */
#include "accountmodel.h"

#include "jsonread.h"

namespace {
constexpr const char *kRecord = "AccountModel";
}

OrderedJson AccountModel::toJson() const
{
    return OrderedJson()
        .add(QStringLiteral("id"), id)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("accessKeyId"), accessKeyId)
        .add(QStringLiteral("createdAt"), createdAt.toIsoText())
        .addMissing(otherFields);
}

QString AccountModel::toJsonString() const
{
    return toJson().toCompactText();
}

AccountModel AccountModel::fromJson(const QJsonObject &json)
{
    using namespace JsonRead;
    AccountModel a;
    a.id = requiredString(json, QStringLiteral("id"), kRecord);
    a.name = requiredString(json, QStringLiteral("name"), kRecord);
    a.accessKeyId = requiredString(json, QStringLiteral("accessKeyId"), kRecord);
    a.createdAt = requiredDateTime(json, QStringLiteral("createdAt"), kRecord);
    // Lists each key read above; one left out would be kept a second time as an unknown field.
    a.otherFields = JsonRead::otherFields(json, {"id", "name", "accessKeyId", "createdAt"});
    return a;
}

AccountModel AccountModel::fromJsonString(const QString &text)
{
    return fromJson(JsonRead::parseObject(text, kRecord));
}

AccountModel AccountModel::copyWith(const QString &newName, const QString &newAccessKeyId,
                                    const QString &newAccessKeySecret) const
{
    // Starting from a whole copy keeps id, createdAt and otherFields as they were.
    AccountModel a = *this;
    a.name = newName;
    a.accessKeyId = newAccessKeyId;
    a.accessKeySecret = newAccessKeySecret;
    return a;
}
