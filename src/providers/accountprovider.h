#pragma once

#include "accountlistmodel.h"
#include "models/accountmodel.h"
#include "models/bucketconfig.h"
#include "services/oss/ossservice.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class StorageService;

// A bucket configuration as an account's editor leaves it: a new one (no
// existingId), a stored one with new values, or a stored one kept as it is.
struct BucketDraft
{
    std::optional<QString> existingId;
    bool keepStored = false;
    QString name;
    QString bucketName;
    QString endpoint;
    QString region;
    QString customDomain;
};

// Holds the cloud accounts and their bucket configurations for the life of
// the program and keeps the storage in step: every change is made in memory,
// stored, and only then announced with changed().
class AccountProvider : public QObject
{
    Q_OBJECT
    // For views; secrets never reach them.
    Q_PROPERTY(AccountListModel *accounts READ accountModel CONSTANT)
    Q_PROPERTY(BucketConfigListModel *bucketConfigs READ bucketConfigModel CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    // Neither is owned. network: what connection tests go through; nullptr:
    // each test its own.
    explicit AccountProvider(StorageService *storage, QNetworkAccessManager *network = nullptr,
                             QObject *parent = nullptr);

    QList<AccountModel> accounts() const { return m_accounts; }
    QList<BucketConfig> bucketConfigs() const { return m_bucketConfigs; }
    bool isLoading() const { return m_loading; }
    std::optional<AccountModel> getAccountById(const QString &id) const;
    std::optional<BucketConfig> getBucketConfigById(const QString &id) const;
    QList<BucketConfig> getBucketConfigsByAccount(const QString &accountId) const;

    AccountModel createNewAccount(const QString &accessKeyId, const QString &accessKeySecret,
                                  const QString &name) const;
    BucketConfig createNewBucketConfig(const QString &accountId, const QString &name,
                                       const QString &bucketName, const QString &endpoint,
                                       const QString &region) const;

    QCoro::Task<> init();
    // Tries the bucket with the keys given (stored or not): one listing of
    // one key, with the service's clock set right if it was off.
    QCoro::Task<OssConnectionCheck> testConnection(AccountModel account, BucketConfig bucket);
    QCoro::Task<> addAccount(AccountModel account);
    QCoro::Task<> updateAccount(AccountModel account);
    QCoro::Task<> deleteAccount(QString accountId);
    QCoro::Task<> addBucketConfig(BucketConfig config);
    QCoro::Task<> updateBucketConfig(BucketConfig config);
    QCoro::Task<> deleteBucketConfig(QString id);
    // Stores an account (existing: updated, otherwise made anew) with exactly
    // the bucket configurations of drafts: stored ones no draft names are
    // deleted first, then each draft is added or updated in order.
    // beforeEachDraft runs before each draft is stored; it throws to stop the
    // save, whose earlier steps stay stored. Returns the account's id.
    QCoro::Task<QString> saveAccount(std::optional<AccountModel> existing, QString name, QString accessKeyId,
                                     QString accessKeySecret, QList<BucketDraft> drafts,
                                     std::function<void()> beforeEachDraft = {});

    AccountListModel *accountModel() const { return m_accountModel; }
    BucketConfigListModel *bucketConfigModel() const { return m_bucketConfigModel; }

    // For views: resolves to an empty text, or the error's text.
    Q_INVOKABLE QCoro::QmlTask removeAccount(const QString &accountId);
    // The bucket names of an account's configurations, in list order.
    Q_INVOKABLE QStringList bucketNamesOf(const QString &accountId) const;

Q_SIGNALS:
    // Any change, once stored.
    void changed();
    void isLoadingChanged();

private:
    void notify();
    void setLoading(bool loading);

    StorageService *m_storage;
    QPointer<QNetworkAccessManager> m_network;
    QList<AccountModel> m_accounts;
    QList<BucketConfig> m_bucketConfigs;
    bool m_loading = false;
    AccountListModel *m_accountModel;
    BucketConfigListModel *m_bucketConfigModel;
};
