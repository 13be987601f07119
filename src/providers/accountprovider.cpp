/*
 * Keeps the account and bucket configuration lists in memory, writes them through the storage and
 * shows them to views through two list models. Adds, updates and deletes share one path: the list
 * changes first, the whole list is stored, then notify() refreshes both models and emits
 * changed(). Lookups return copies, so an edited record counts only once it is handed back to an
 * update method. saveAccount() is built from these single steps, so one call may store and
 * announce several times.
 */
#include "accountprovider.h"

#include "services/storage/storageservice.h"
#include "utils/ids.h"
#include "utils/qmlaction.h"

#include <QSet>

namespace {
// Serves both lists, as their records each have an id. The scan stops at the first match, and
// callers test for a negative result before indexing.
template <typename T> qsizetype indexOfId(const QList<T> &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return -1;
}

} // namespace

AccountProvider::AccountProvider(StorageService *storage, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_storage(storage), m_network(network), m_accountModel(new AccountListModel(this)),
      m_bucketConfigModel(new BucketConfigListModel(this))
{
}

// The models are refreshed before changed() goes out, so a slot connected to it finds them in
// step. The account model takes the configurations too, which is why a change to a bucket alone
// also passes through here.
void AccountProvider::notify()
{
    m_accountModel->setAccounts(m_accounts, m_bucketConfigs);
    m_bucketConfigModel->setConfigs(m_bucketConfigs);
    Q_EMIT changed();
}

void AccountProvider::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT isLoadingChanged();
}

std::optional<AccountModel> AccountProvider::getAccountById(const QString &id) const
{
    const auto i = indexOfId(m_accounts, id);
    return i < 0 ? std::nullopt : std::optional(m_accounts[i]);
}

std::optional<BucketConfig> AccountProvider::getBucketConfigById(const QString &id) const
{
    const auto i = indexOfId(m_bucketConfigs, id);
    return i < 0 ? std::nullopt : std::optional(m_bucketConfigs[i]);
}

QList<BucketConfig> AccountProvider::getBucketConfigsByAccount(const QString &accountId) const
{
    QList<BucketConfig> out;
    for (const BucketConfig &c : m_bucketConfigs)
        if (c.accountId == accountId)
            out << c;
    return out;
}

// Only builds the record, with a fresh id and the current time; it is neither listed nor stored
// until addAccount() gets it.
AccountModel AccountProvider::createNewAccount(const QString &accessKeyId, const QString &accessKeySecret,
                                               const QString &name) const
{
    return AccountModel{newRecordId(), name, accessKeyId, accessKeySecret, LocalDateTime::now()};
}

BucketConfig AccountProvider::createNewBucketConfig(const QString &accountId, const QString &name,
                                                    const QString &bucketName, const QString &endpoint,
                                                    const QString &region) const
{
    return BucketConfig{newRecordId(), accountId, name, bucketName, endpoint, region, LocalDateTime::now()};
}

QCoro::Task<> AccountProvider::init()
{
    setLoading(true);
    // Goes out before the first suspension, while the lists still hold their old content; notify()
    // announces again once both have loaded.
    Q_EMIT changed();
    // A failed load leaves the flag set and the lists as they were.
    QList<AccountModel> accounts = co_await m_storage->loadAccounts();
    m_accounts = std::move(accounts);
    QList<BucketConfig> configs = co_await m_storage->loadBucketConfigs();
    m_bucketConfigs = std::move(configs);
    setLoading(false);
    notify();
}

QCoro::Task<> AccountProvider::addAccount(AccountModel account)
{
    m_accounts.append(account);
    co_await m_storage->saveAccounts(m_accounts);
    notify();
}

// An id that is not in the list ends the call with no store and no signal.
QCoro::Task<> AccountProvider::updateAccount(AccountModel account)
{
    const auto i = indexOfId(m_accounts, account.id);
    if (i < 0)
        co_return;
    m_accounts[i] = account;
    co_await m_storage->saveAccounts(m_accounts);
    notify();
}

QCoro::Task<> AccountProvider::deleteAccount(QString accountId)
{
    m_accounts.removeIf([&](const AccountModel &a) { return a.id == accountId; });
    // The account's configurations leave memory together with it, before the first suspension, so
    // other code running during the stores does not find a configuration without its account.
    m_bucketConfigs.removeIf([&](const BucketConfig &c) { return c.accountId == accountId; });
    co_await m_storage->saveAccounts(m_accounts);
    co_await m_storage->saveBucketConfigs(m_bucketConfigs);
    // Reached only after both lists are stored without the account; if either store throws, the
    // secret stays.
    co_await m_storage->deleteAccountSecret(accountId);
    notify();
}

QCoro::Task<> AccountProvider::addBucketConfig(BucketConfig config)
{
    m_bucketConfigs.append(config);
    co_await m_storage->saveBucketConfigs(m_bucketConfigs);
    notify();
}

QCoro::Task<> AccountProvider::updateBucketConfig(BucketConfig config)
{
    const auto i = indexOfId(m_bucketConfigs, config.id);
    if (i < 0)
        co_return;
    m_bucketConfigs[i] = config;
    co_await m_storage->saveBucketConfigs(m_bucketConfigs);
    notify();
}

// Unlike an update, an unknown id still stores the unchanged list and announces it.
QCoro::Task<> AccountProvider::deleteBucketConfig(QString id)
{
    m_bucketConfigs.removeIf([&](const BucketConfig &c) { return c.id == id; });
    co_await m_storage->saveBucketConfigs(m_bucketConfigs);
    notify();
}

// With A, B and C stored and drafts naming A, C and a new one, B is deleted, A and C are updated,
// and the new one is appended.
QCoro::Task<QString> AccountProvider::saveAccount(std::optional<AccountModel> existing, QString name,
                                                  QString accessKeyId, QString accessKeySecret,
                                                  QList<BucketDraft> drafts,
                                                  std::function<void()> beforeEachDraft)
{
    QString accountId;
    if (!existing) {
        const AccountModel account = createNewAccount(accessKeyId, accessKeySecret, name);
        co_await addAccount(account);
        accountId = account.id;
    } else {
        co_await updateAccount(existing->copyWith(name, accessKeyId, accessKeySecret));
        accountId = existing->id;
        // Removed first: every stored configuration no draft names any more.
        QSet<QString> kept;
        for (const BucketDraft &d : drafts)
            if (d.existingId)
                kept.insert(*d.existingId);
        // The loop walks a separate list returned by value, so deleteBucketConfig() can shrink
        // m_bucketConfigs meanwhile.
        for (const BucketConfig &stored : getBucketConfigsByAccount(accountId))
            if (!kept.contains(stored.id))
                co_await deleteBucketConfig(stored.id);
    }
    for (const BucketDraft &d : drafts) {
        // Runs for a kept draft as well, since the keepStored test comes after it.
        if (beforeEachDraft)
            beforeEachDraft();
        if (d.keepStored)
            continue;
        if (!d.existingId) {
            BucketConfig config =
                createNewBucketConfig(accountId, d.name, d.bucketName, d.endpoint, d.region);
            config.customDomain = d.customDomain;
            co_await addBucketConfig(config);
            continue;
        }
        // Looked up afresh, as the list may have changed during the earlier stores. A
        // configuration that has gone is passed over, not made again.
        std::optional<BucketConfig> stored = getBucketConfigById(*d.existingId);
        if (!stored)
            continue;
        // Only the editable fields are overwritten on the copy; its id and account stay, and
        // updateBucketConfig() finds the record by that id.
        stored->name = d.name;
        stored->bucketName = d.bucketName;
        stored->endpoint = d.endpoint;
        stored->region = d.region;
        stored->customDomain = d.customDomain;
        co_await updateBucketConfig(*stored);
    }
    co_return accountId;
}

QCoro::QmlTask AccountProvider::removeAccount(const QString &accountId)
{
    return qmlAction(deleteAccount(accountId));
}

QStringList AccountProvider::bucketNamesOf(const QString &accountId) const
{
    QStringList names;
    for (const BucketConfig &c : m_bucketConfigs)
        if (c.accountId == accountId)
            names << c.bucketName;
    return names;
}

QCoro::Task<OssConnectionCheck> AccountProvider::testConnection(AccountModel account, BucketConfig bucket)
{
    // The service lives in this coroutine's frame, so the check is awaited here: handing its task
    // straight back would destroy the service before the check ended.
    OssService oss(account, bucket, m_network);
    co_return co_await oss.checkConnection();
}
