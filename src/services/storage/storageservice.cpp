/*
 * Maps the program's records and settings onto keys of one PreferenceStore, and account secrets
 * onto entries of the credential vault. init must have built the store before anything that goes
 * through prefs() is called. Lists of records are stored as lists of JSON texts, one text for each
 * record, converted by the two templates on the way in and out. Saves wait for the store's task,
 * so they complete once the change is on disk and pass on its write errors. Single settings are
 * read through textOr and booleanOr, which put a default in place of a missing or mistyped value.
 */
#include "services/storage/storageservice.h"

#include "services/storage/credentialvault.h"
#include "services/storage/preferencestore.h"
#include "utils/error.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// These are the keys as they stand in the preference file. Changing one makes the value saved
// under the old key read as absent.
const QString kAccounts = QStringLiteral("accounts");
const QString kBucketConfigs = QStringLiteral("bucket_configs");
const QString kSyncTasks = QStringLiteral("sync_tasks");
const QString kSyncLogs = QStringLiteral("sync_logs");
const QString kThemeMode = QStringLiteral("theme_mode");
const QString kCloseAction = QStringLiteral("close_action");
const QString kCloseActionSet = QStringLiteral("close_action_set");
const QString kNotifyOnFailure = QStringLiteral("notify_on_failure");
const QString kUseSystemProxy = QStringLiteral("use_system_proxy");

// Gives one record for each text, in the stored order; no entry is skipped or checked here.
template <typename T> QList<T> decodeAll(const QStringList &texts)
{
    QList<T> out;
    out.reserve(texts.size());
    for (const QString &t : texts)
        out.append(T::fromJsonString(t));
    return out;
}

template <typename T> QStringList encodeAll(const QList<T> &records)
{
    QStringList out;
    out.reserve(records.size());
    for (const T &r : records)
        out << r.toJsonString();
    return out;
}
} // namespace

// The file is not touched until init. The vault pointer is kept as given, so the vault must
// outlive this object.
StorageService::StorageService(CredentialVault *vault, QString preferencesPath)
    : m_vault(vault), m_path(preferencesPath.isEmpty() ? PreferenceStore::defaultFilePath() : preferencesPath)
{
}

// Defined here because the header only forward-declares PreferenceStore, and unique_ptr needs the
// complete type to delete it. Destroying the store also writes the changes not yet on disk.
StorageService::~StorageService() = default;

QCoro::Task<> StorageService::init()
{
    // The store's constructor reads and parses the file before it returns. If it throws, m_prefs
    // is not assigned, so after a failed first init isInitialized() stays false, and the error
    // reaches whoever awaits the task.
    m_prefs = std::make_unique<PreferenceStore>(m_path);
    co_return;
}

PreferenceStore &StorageService::prefs() const
{
    if (!m_prefs)
        throw KelvaneError(QStringLiteral("StorageService not initialized"));
    return *m_prefs;
}

QCoro::Task<QList<AccountModel>> StorageService::loadAccounts()
{
    QList<AccountModel> accounts =
        decodeAll<AccountModel>(prefs().stringList(kAccounts).value_or(QStringList{}));
    // Secrets are read one after another. An account without a vault entry gets an empty secret,
    // while any other vault error ends the whole load.
    for (AccountModel &a : accounts)
        a.accessKeySecret = (co_await m_vault->readSecret(secretKey(a.id))).value_or(QString());
    co_return accounts;
}

QCoro::Task<> StorageService::saveAccounts(QList<AccountModel> accounts)
{
    // The account list goes first: if its write fails, no secret is touched. If a vault write
    // fails later, the list and the secrets before it are already saved.
    co_await prefs().setStringList(kAccounts, encodeAll(accounts));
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
    co_await prefs().setStringList(kBucketConfigs, encodeAll(configs));
}

QCoro::Task<QList<SyncTask>> StorageService::loadSyncTasks()
{
    co_return decodeAll<SyncTask>(prefs().stringList(kSyncTasks).value_or(QStringList{}));
}

QCoro::Task<> StorageService::saveSyncTasks(QList<SyncTask> tasks)
{
    co_await prefs().setStringList(kSyncTasks, encodeAll(tasks));
}

QCoro::Task<QList<SyncLog>> StorageService::loadSyncLogs()
{
    co_return decodeAll<SyncLog>(prefs().stringList(kSyncLogs).value_or(QStringList{}));
}

QCoro::Task<> StorageService::appendSyncLog(SyncLog log)
{
    // Nothing suspends between reading the list and setStringList changing memory, so another
    // append cannot slip in between and lose an entry.
    QStringList logs = prefs().stringList(kSyncLogs).value_or(QStringList{});
    // The newest log stands first, so cutting the end drops the oldest: with 500 stored, the new
    // one makes 501 and the last goes.
    logs.prepend(log.toJsonString());
    if (logs.size() > kMaxStoredLogs)
        logs.resize(kMaxStoredLogs);
    co_await prefs().setStringList(kSyncLogs, std::move(logs));
}

QCoro::Task<> StorageService::clearLogs()
{
    // With the key gone, loadSyncLogs reads an empty list.
    co_await prefs().remove(kSyncLogs);
}

QCoro::Task<> StorageService::clearLogsByTask(QString taskId)
{
    const QStringList logs = prefs().stringList(kSyncLogs).value_or(QStringList{});
    QStringList kept;
    for (const QString &text : logs) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isObject())
            continue; // damaged entries go with the task's own
        const QJsonObject o = doc.object();
        // The comparison includes the JSON type: for the id "7", an entry holding the text "7"
        // goes, while one holding the number 7 stays, as does one without a taskId.
        if (o.contains(QStringLiteral("taskId")) && o.value(QStringLiteral("taskId")) == QJsonValue(taskId))
            continue;
        kept << text;
    }
    co_await prefs().setStringList(kSyncLogs, kept);
}

QCoro::Task<QString> StorageService::getThemeMode()
{
    co_return textOr(kThemeMode, QStringLiteral("dark"));
}

QCoro::Task<> StorageService::saveThemeMode(QString mode)
{
    co_await prefs().setString(kThemeMode, mode);
}

QString StorageService::getCloseAction() const
{
    return textOr(kCloseAction, QStringLiteral("minimize"));
}

QCoro::Task<> StorageService::saveCloseAction(QString action)
{
    co_await prefs().setString(kCloseAction, action);
}

bool StorageService::isCloseActionSet() const
{
    return booleanOr(kCloseActionSet, false);
}

QCoro::Task<> StorageService::setCloseActionConfirmed()
{
    co_await prefs().setBoolean(kCloseActionSet, true);
}

QCoro::Task<> StorageService::resetCloseActionSetting()
{
    // Only the flag goes; the action saved under close_action stays and is still returned by
    // getCloseAction.
    co_await prefs().remove(kCloseActionSet);
}

bool StorageService::isNotifyOnFailure() const
{
    return booleanOr(kNotifyOnFailure, true);
}

QCoro::Task<> StorageService::saveNotifyOnFailure(bool notify)
{
    co_await prefs().setBoolean(kNotifyOnFailure, notify);
}

bool StorageService::isUseSystemProxy() const
{
    return booleanOr(kUseSystemProxy, true);
}

QCoro::Task<> StorageService::saveUseSystemProxy(bool use)
{
    co_await prefs().setBoolean(kUseSystemProxy, use);
}

QCoro::Task<> StorageService::flush()
{
    co_await prefs().flush();
}

QString StorageService::textOr(const QString &key, const QString &fallback) const
{
    // Called outside the try on purpose of effect: before init it throws a KelvaneError too, which
    // must reach the caller and not turn into the fallback.
    PreferenceStore &store = prefs();
    try {
        return store.string(key).value_or(fallback);
    } catch (const KelvaneError &) {
        return fallback; // a value of another type is no choice
    }
}

bool StorageService::booleanOr(const QString &key, bool fallback) const
{
    // A value of another type (edited by hand, or by another program) is no
    // choice: it reads as not set, as a missing one does.
    PreferenceStore &store = prefs();
    // value_or covers a missing key, the catch a value of another type: the text "no" under
    // notify_on_failure reads as true, its default, while a stored false is returned as false.
    try {
        return store.boolean(key).value_or(fallback);
    } catch (const KelvaneError &) {
        return fallback;
    }
}
