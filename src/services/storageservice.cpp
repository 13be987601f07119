/*
 * Keeps accounts, bucket configs, sync tasks, sync logs and a few settings under fixed keys of a
 * PreferenceStore, and account secrets in a CredentialVault. The store is built by init; until
 * then whatever goes through prefs() throws. Record lists are turned into lists of JSON texts
 * before they are stored and back into records on each load, so this class holds no decoded copy.
 * An account is put together from both places: its record from the store, its secret from the
 * vault under a key made from its id.
 */
#include "storageservice.h"

#include "credentialvault.h"
#include "preferencestore.h"
#include "utils/error.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Both the loads and the saves use these names, so a changed name no longer finds the value saved
// under the old one.
const QString kAccounts = QStringLiteral("accounts");
const QString kBucketConfigs = QStringLiteral("bucket_configs");
const QString kSyncTasks = QStringLiteral("sync_tasks");
const QString kSyncLogs = QStringLiteral("sync_logs");
const QString kThemeMode = QStringLiteral("theme_mode");
const QString kCloseAction = QStringLiteral("close_action");
const QString kCloseActionSet = QStringLiteral("close_action_set");

// The result has as many records as there are texts, in the same order. T must offer a static
// fromJsonString.
template<typename T> QList<T> decodeAll(const QStringList &texts)
{
    QList<T> out;
    out.reserve(texts.size());
    for (const QString &t : texts)
        out.append(T::fromJsonString(t));
    return out;
}

// The counterpart of decodeAll: the order of the records becomes the order of the stored texts.
template<typename T> QStringList encodeAll(const QList<T> &records)
{
    QStringList out;
    out.reserve(records.size());
    for (const T &r : records)
        out << r.toJsonString();
    return out;
}
} // namespace

// An empty path selects the store's default file. The path is only remembered here and first used
// by init.
StorageService::StorageService(CredentialVault *vault, QString preferencesPath)
    : m_vault(vault), m_path(preferencesPath.isEmpty() ? PreferenceStore::defaultFilePath() : preferencesPath)
{
}

StorageService::~StorageService() = default;

QCoro::Task<> StorageService::init()
{
    // If building the store throws, the assignment does not happen and m_prefs keeps what it held.
    // The exception is carried by the task to whoever awaits it.
    m_prefs = std::make_unique<PreferenceStore>(m_path);
    co_return;
}

PreferenceStore &StorageService::prefs() const
{
    // Inside a coroutine this error surfaces when the task is awaited; plain getters such as
    // getCloseAction throw it straight at their caller.
    if (!m_prefs)
        throw KelvaneError(QStringLiteral("StorageService not initialized"));
    return *m_prefs;
}

QCoro::Task<QList<AccountModel>> StorageService::loadAccounts()
{
    QList<AccountModel> accounts = decodeAll<AccountModel>(prefs().stringList(kAccounts).value_or(QStringList{}));
    // The vault is asked for one account at a time, and the loop waits for each answer. No entry
    // gives an empty secret; an exception from the vault ends the load without returning any
    // accounts.
    for (AccountModel &a : accounts)
        a.accessKeySecret = (co_await m_vault->readSecret(secretKey(a.id))).value_or(QString());
    co_return accounts;
}

QCoro::Task<> StorageService::saveAccounts(QList<AccountModel> accounts)
{
    prefs().setStringList(kAccounts, encodeAll(accounts));
    for (const AccountModel &a : accounts)
        if (!a.accessKeySecret.isEmpty())
            co_await m_vault->writeSecret(secretKey(a.id), a.accessKeySecret);
}

QCoro::Task<> StorageService::deleteAccountSecret(QString accountId)
{
    co_await m_vault->deleteSecret(secretKey(accountId));
}

QCoro::Task<QList<BucketConfig>> StorageService::loadBucketConfigs()
{
    co_return decodeAll<BucketConfig>(prefs().stringList(kBucketConfigs).value_or(QStringList{}));
}

QCoro::Task<> StorageService::saveBucketConfigs(QList<BucketConfig> configs)
{
    prefs().setStringList(kBucketConfigs, encodeAll(configs));
    co_return;
}

QCoro::Task<QList<SyncTask>> StorageService::loadSyncTasks()
{
    co_return decodeAll<SyncTask>(prefs().stringList(kSyncTasks).value_or(QStringList{}));
}

QCoro::Task<> StorageService::saveSyncTasks(QList<SyncTask> tasks)
{
    prefs().setStringList(kSyncTasks, encodeAll(tasks));
    co_return;
}

QCoro::Task<QList<SyncLog>> StorageService::loadSyncLogs()
{
    co_return decodeAll<SyncLog>(prefs().stringList(kSyncLogs).value_or(QStringList{}));
}

QCoro::Task<> StorageService::appendSyncLog(SyncLog log)
{
    QStringList logs = prefs().stringList(kSyncLogs).value_or(QStringList{});
    // New entries go to the front, so the list runs from newest to oldest and the resize below
    // cuts the oldest. With a full list, one entry in pushes one out.
    logs.prepend(log.toJsonString());
    if (logs.size() > kMaxStoredLogs)
        logs.resize(kMaxStoredLogs);
    prefs().setStringList(kSyncLogs, logs);
    co_return;
}

QCoro::Task<> StorageService::clearLogs()
{
    prefs().remove(kSyncLogs);
    co_return;
}

QCoro::Task<> StorageService::clearLogsByTask(QString taskId)
{
    const QStringList logs = prefs().stringList(kSyncLogs).value_or(QStringList{});
    // Rebuilds the list from the entries to keep, which preserves their order. For the id "a", a
    // list of a, b, a, c becomes b, c.
    QStringList kept;
    for (const QString &text : logs) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isObject())
            continue; // damaged entries go with the task's own
        const QJsonObject o = doc.object();
        // An entry is dropped only if its taskId is a JSON text equal to the id; one without a
        // taskId is kept.
        if (o.contains(QStringLiteral("taskId")) && o.value(QStringLiteral("taskId")) == QJsonValue(taskId))
            continue;
        kept << text;
    }
    prefs().setStringList(kSyncLogs, kept);
    co_return;
}

QCoro::Task<QString> StorageService::getThemeMode()
{
    // The default stands in only for an absent value; a stored text is returned as it is, without
    // a check that it names a known mode.
    co_return prefs().string(kThemeMode).value_or(QStringLiteral("dark"));
}

QCoro::Task<> StorageService::saveThemeMode(QString mode)
{
    prefs().setString(kThemeMode, mode);
    co_return;
}

QString StorageService::getCloseAction() const
{
    return prefs().string(kCloseAction).value_or(QStringLiteral("minimize"));
}

QCoro::Task<> StorageService::saveCloseAction(QString action)
{
    prefs().setString(kCloseAction, action);
    co_return;
}

bool StorageService::isCloseActionSet() const
{
    // The flag has a key of its own, apart from the action, so getCloseAction returning "minimize"
    // does not tell whether anything was chosen.
    return prefs().boolean(kCloseActionSet).value_or(false);
}

QCoro::Task<> StorageService::setCloseActionConfirmed()
{
    prefs().setBoolean(kCloseActionSet, true);
    co_return;
}

QCoro::Task<> StorageService::resetCloseActionSetting()
{
    // Removing the flag makes isCloseActionSet return false again and leaves the value under
    // close_action alone.
    prefs().remove(kCloseActionSet);
    co_return;
}
