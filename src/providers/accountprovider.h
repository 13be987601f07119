#pragma once

#include "models/accountmodel.h"
#include "models/bucketconfig.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <optional>

class StorageService;

// Holds the cloud accounts and their bucket configurations for the life of
// the program and keeps the storage in step: every change is made in memory,
// stored, and only then announced with changed().
class AccountProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList accounts READ accountsForViews NOTIFY changed)
    Q_PROPERTY(QVariantList bucketConfigs READ bucketConfigsForViews NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)

public:
    // The storage is not owned.
    explicit AccountProvider(StorageService *storage, QObject *parent = nullptr);

    QList<AccountModel> accounts() const { return m_accounts; }
    QList<BucketConfig> bucketConfigs() const { return m_bucketConfigs; }
    bool isLoading() const { return m_loading; }
    std::optional<AccountModel> getAccountById(const QString &id) const;
    std::optional<BucketConfig> getBucketConfigById(const QString &id) const;
    QList<BucketConfig> getBucketConfigsByAccount(const QString &accountId) const;

    AccountModel createNewAccount(const QString &accessKeyId, const QString &accessKeySecret,
                                  const QString &name) const;
    BucketConfig createNewBucketConfig(const QString &accountId, const QString &name, const QString &bucketName,
                                       const QString &endpoint, const QString &region) const;

    QCoro::Task<> init();
    QCoro::Task<> addAccount(AccountModel account);
    QCoro::Task<> updateAccount(AccountModel account);
    QCoro::Task<> deleteAccount(QString accountId);
    QCoro::Task<> addBucketConfig(BucketConfig config);
    QCoro::Task<> updateBucketConfig(BucketConfig config);
    QCoro::Task<> deleteBucketConfig(QString id);

    // For views: records as values QML can read, null when there is none.
    Q_INVOKABLE QVariant accountById(const QString &id) const;
    Q_INVOKABLE QVariant bucketConfigById(const QString &id) const;
    Q_INVOKABLE QVariantList bucketConfigsOfAccount(const QString &accountId) const;

Q_SIGNALS:
    void changed();

private:
    QVariantList accountsForViews() const;
    QVariantList bucketConfigsForViews() const;

    StorageService *m_storage;
    QList<AccountModel> m_accounts;
    QList<BucketConfig> m_bucketConfigs;
    bool m_loading = false;
};
