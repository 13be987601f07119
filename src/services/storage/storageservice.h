#pragma once

#include "models/accountmodel.h"
#include "models/bucketconfig.h"
#include "models/synclog.h"
#include "models/synctask.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>

class CredentialVault;
class PreferenceStore;

// The only place the program keeps anything between runs: records in the
// per-user preference file, AccessKey Secrets in the credential vault. It
// keeps no copy of the data: each load reads the store, each save replaces a
// whole value.
class StorageService
{
public:
    static constexpr int kMaxStoredLogs = 500;

    // The vault is not owned. An empty path means the per-user default.
    explicit StorageService(CredentialVault *vault, QString preferencesPath = {});
    ~StorageService();

    QCoro::Task<> init();
    bool isInitialized() const { return m_prefs != nullptr; }
    // Throws "StorageService not initialized" before init has completed.
    PreferenceStore &prefs() const;

    QCoro::Task<QList<AccountModel>> loadAccounts();
    QCoro::Task<> saveAccounts(QList<AccountModel> accounts);
    QCoro::Task<> deleteAccountSecret(QString accountId);

    QCoro::Task<QList<BucketConfig>> loadBucketConfigs();
    QCoro::Task<> saveBucketConfigs(QList<BucketConfig> configs);

    QCoro::Task<QList<SyncTask>> loadSyncTasks();
    QCoro::Task<> saveSyncTasks(QList<SyncTask> tasks);

    QCoro::Task<QList<SyncLog>> loadSyncLogs();
    QCoro::Task<> appendSyncLog(SyncLog log);
    QCoro::Task<> clearLogs();
    QCoro::Task<> clearLogsByTask(QString taskId);

    QCoro::Task<QString> getThemeMode();
    QCoro::Task<> saveThemeMode(QString mode);

    QString getCloseAction() const;
    QCoro::Task<> saveCloseAction(QString action);
    bool isCloseActionSet() const;
    QCoro::Task<> setCloseActionConfirmed();
    QCoro::Task<> resetCloseActionSetting();

    // Whether a run that ends with an error raises a desktop notification;
    // true unless the user turned it off.
    bool isNotifyOnFailure() const;
    QCoro::Task<> saveNotifyOnFailure(bool notify);
    // Whether requests go through the system's proxy configuration; true
    // unless the user turned it off.
    bool isUseSystemProxy() const;
    QCoro::Task<> saveUseSystemProxy(bool use);

    // Completes once every change made so far is on disk.
    QCoro::Task<> flush();

    static QString secretKey(const QString &accountId) { return QStringLiteral("aks_") + accountId; }

private:
    // The text under key, or fallback when it is absent or not a text.
    QString textOr(const QString &key, const QString &fallback) const;
    // The truth value under key, or fallback when it is absent or not one.
    bool booleanOr(const QString &key, bool fallback) const;

    CredentialVault *m_vault;
    QString m_path;
    std::unique_ptr<PreferenceStore> m_prefs;
};
