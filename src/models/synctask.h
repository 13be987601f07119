#pragma once

#include "localdatetime.h"
#include "syncenums.h"
#include "utils/orderedjson.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// The fields copyWith may replace. A field left empty keeps its old value, so
// copyWith can set but never clear lastSyncAt or lastError.
struct SyncTaskChanges
{
    std::optional<QString> name;
    std::optional<QString> accountId;
    std::optional<QString> bucketConfigId;
    std::optional<QString> localPath;
    std::optional<QString> remotePath;
    std::optional<SyncDirection> syncDirection;
    std::optional<int> intervalMinutes;
    std::optional<bool> isEnabled;
    std::optional<LocalDateTime> lastSyncAt;
    std::optional<SyncStatus> status;
    std::optional<QString> lastError;
    std::optional<QStringList> excludePatterns;
};

// One synchronisation job: a local folder paired with a bucket prefix, and
// the outcome of its last run.
struct SyncTask
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(QString bucketConfigId MEMBER bucketConfigId CONSTANT)
    Q_PROPERTY(QString localPath MEMBER localPath CONSTANT)
    Q_PROPERTY(QString remotePath MEMBER remotePath CONSTANT)
    Q_PROPERTY(Kelvane::SyncDirection syncDirection MEMBER syncDirection CONSTANT)
    Q_PROPERTY(QString syncDirectionName READ syncDirectionName CONSTANT)
    Q_PROPERTY(int intervalMinutes MEMBER intervalMinutes CONSTANT)
    Q_PROPERTY(bool isEnabled MEMBER isEnabled CONSTANT)
    Q_PROPERTY(QVariant lastSyncAt READ lastSyncAtValue CONSTANT)
    Q_PROPERTY(Kelvane::SyncStatus status MEMBER status CONSTANT)
    Q_PROPERTY(QString statusName READ statusName CONSTANT)
    Q_PROPERTY(QVariant lastError READ lastErrorValue CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAtDateTime CONSTANT)
    Q_PROPERTY(QStringList excludePatterns MEMBER excludePatterns CONSTANT)

public:
    QString id;
    QString name;
    QString accountId;
    QString bucketConfigId;
    QString localPath;
    QString remotePath;
    SyncDirection syncDirection = SyncDirection::Upload;
    int intervalMinutes = 0;
    bool isEnabled = true;
    std::optional<LocalDateTime> lastSyncAt;
    SyncStatus status = SyncStatus::Idle;
    std::optional<QString> lastError;
    LocalDateTime createdAt;
    // The task's exclude patterns, one a line as the user wrote them (see
    // ExcludePatterns). None, as in every task stored before there were
    // any, syncs everything.
    QStringList excludePatterns;

    // Fields of the stored form that this version does not know (written
    // by a newer one): kept as they were, and stored again with the record.
    QJsonObject otherFields;

    OrderedJson toJson() const;
    QString toJsonString() const;
    static SyncTask fromJson(const QJsonObject &json);
    static SyncTask fromJsonString(const QString &text);

    SyncTask copyWith(const SyncTaskChanges &changes) const;

    QString syncDirectionName() const { return Kelvane::toName(syncDirection); }
    QString statusName() const { return Kelvane::toName(status); }
    QVariant lastSyncAtValue() const { return lastSyncAt ? QVariant(lastSyncAt->dateTime()) : QVariant(); }
    QVariant lastErrorValue() const { return lastError ? QVariant(*lastError) : QVariant(); }
    QDateTime createdAtDateTime() const { return createdAt.dateTime(); }
};

Q_DECLARE_METATYPE(SyncTask)
