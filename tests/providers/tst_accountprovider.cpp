/*
 * Checks how the account provider keeps three places in step: its lists in memory, the preferences
 * file and the secrets in the vault. Each test opens storage first and the provider over it, makes
 * models with the factories, hands them to the asynchronous calls and waits for each to finish
 * before reading the lists back. A signal spy tells whether a call announced a change. Reading
 * through a second provider, looking into the vault or comparing the file's bytes shows what was
 * really stored, as opposed to what is only held in memory.
 */
#include "memoryvault.h"
#include "providers/accountprovider.h"
#include "services/storage/storageservice.h"
#include "taskwait.h"
#include "testhome.h"

#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

namespace {
// An account holder as the program makes one: its storage opened under a
// temporary home, secrets in a vault of the test's own.
struct Holder
{
    // The storage must be open before the provider loads from it; over an unopened storage the
    // provider's init throws, as the last test shows.
    Holder()
    {
        waitForTask(storage.init());
        waitForTask(provider.init());
    }
    // Members are built in this order and destroyed in reverse. The home comes before the storage
    // that is opened under it, and the storage takes the vault's address and the provider the
    // storage's, so none of them may move below its user.
    TestHome home;
    MemoryVault vault;
    StorageService storage{&vault};
    AccountProvider provider{&storage};
};
} // namespace

class TestAccountProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesAreStoredAndSurviveRestart()
    {
        Holder h;
        // The names bind by position, so this list must follow the order of Holder's members.
        auto &[home, vault, storage, provider] = h;
        QSignalSpy changed(&provider, &AccountProvider::changed);

        const AccountModel a =
            provider.createNewAccount(QStringLiteral("LTAIa"), QStringLiteral("sa"), QStringLiteral("甲"));
        const AccountModel b =
            provider.createNewAccount(QStringLiteral("LTAIb"), QStringLiteral("sb"), QStringLiteral("乙"));
        QCOMPARE(provider.accounts().size(), 0); // factories change nothing
        waitForTask(provider.addAccount(a));
        // Taken between the two adds and compared after the second: a list handed out earlier must
        // still hold one account.
        const QList<AccountModel> snapshot = provider.accounts();
        waitForTask(provider.addAccount(b));
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(changed.count(), 2);

        // Two configurations for the first account and one for the second, so that deleting the
        // first account later has to remove exactly two and leave b1.
        const BucketConfig a1 = provider.createNewBucketConfig(
            a.id, QStringLiteral("桶1"), QStringLiteral("b1"), QStringLiteral("oss-cn-hangzhou.aliyuncs.com"),
            QStringLiteral("cn-hangzhou"));
        const BucketConfig a2 = provider.createNewBucketConfig(
            a.id, QStringLiteral("桶2"), QStringLiteral("b2"), QStringLiteral("oss-cn-beijing.aliyuncs.com"),
            QStringLiteral("cn-beijing"));
        const BucketConfig b1 = provider.createNewBucketConfig(
            b.id, QStringLiteral("桶3"), QStringLiteral("b3"), QStringLiteral("oss-cn-hangzhou.aliyuncs.com"),
            QStringLiteral("cn-hangzhou"));
        for (const BucketConfig &c : {a1, a2, b1})
            waitForTask(provider.addBucketConfig(c));
        QCOMPARE(provider.getBucketConfigsByAccount(a.id).size(), 2);
        QVERIFY(provider.getBucketConfigsByAccount(QStringLiteral("nobody")).isEmpty());

        // The update finds its account by id, and the copy has to keep b's id: the vault entry
        // checked below is looked up under it.
        waitForTask(provider.updateAccount(
            b.copyWith(QStringLiteral("乙二"), QStringLiteral("LTAIb2"), QStringLiteral("sb2"))));
        BucketConfig renamed = b1;
        renamed.name = QStringLiteral("桶三");
        waitForTask(provider.updateBucketConfig(renamed));
        QCOMPARE(provider.getBucketConfigById(b1.id)->name, QStringLiteral("桶三"));

        // Deleting an account takes its bucket configurations and its secret along.
        waitForTask(provider.deleteAccount(a.id));
        QVERIFY(!provider.getAccountById(a.id));
        QVERIFY(provider.getBucketConfigsByAccount(a.id).isEmpty());
        // Secrets lie in the vault under "aks_" plus the account's id. The deleted account's entry
        // must be gone, while b's must hold the updated "sb2" and not the first "sb".
        QVERIFY(!vault.entries.contains(QStringLiteral("aks_") + a.id));
        QCOMPARE(vault.entries.value(QStringLiteral("aks_") + b.id), QStringLiteral("sb2"));

        // A second storage and provider share only the vault and the home with the first pair, so
        // whatever they show was read back from there: one account, 乙二, and one configuration, 桶三.
        StorageService storage2(&vault);
        waitForTask(storage2.init());
        AccountProvider fresh(&storage2);
        waitForTask(fresh.init());
        QCOMPARE(fresh.accounts().size(), 1);
        QCOMPARE(fresh.accounts()[0].name, QStringLiteral("乙二"));
        QCOMPARE(fresh.accounts()[0].accessKeySecret, QStringLiteral("sb2"));
        QCOMPARE(fresh.bucketConfigs().size(), 1);
        QCOMPARE(fresh.bucketConfigs()[0].name, QStringLiteral("桶三"));

        // The id comes from the first provider; that it works here shows that ids survive storing
        // too.
        waitForTask(fresh.deleteBucketConfig(b1.id));
        QVERIFY(fresh.bucketConfigs().isEmpty());
    }

    void unknownIdChangesNothing()
    {
        Holder h;
        auto &[home, vault, storage, provider] = h;
        const AccountModel a =
            provider.createNewAccount(QStringLiteral("k"), QStringLiteral("s"), QStringLiteral("n"));
        waitForTask(provider.addAccount(a));
        const QByteArray before = home.readPreferencesFile();
        // Created after the add, so its count starts at zero and covers just the updates that
        // follow.
        QSignalSpy changed(&provider, &AccountProvider::changed);

        AccountModel stranger =
            provider.createNewAccount(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"));
        waitForTask(provider.updateAccount(stranger));
        // The account id is known but the configuration was never added. An update must not turn
        // into an insert, even then.
        waitForTask(provider.updateBucketConfig(provider.createNewBucketConfig(
            a.id, QStringLiteral("n"), QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("r"))));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(provider.accounts().size(), 1);
        QVERIFY(provider.bucketConfigs().isEmpty());
        QCOMPARE(home.readPreferencesFile(), before);
    }

    // One save makes the account's stored configurations exactly its drafts:
    // unnamed ones go, changed ones change, kept ones stay as they are, new
    // ones come in order; a save stopped midway keeps what it stored.
    void saveReconcilesTheBucketConfigurations()
    {
        Holder h;
        auto &[home, vault, storage, provider] = h;
        const auto draft = [](std::optional<QString> id, const QString &name, const QString &bucket) {
            BucketDraft d;
            d.existingId = std::move(id);
            d.name = name;
            d.bucketName = bucket;
            d.endpoint = QStringLiteral("oss-cn-hangzhou.aliyuncs.com");
            d.region = QStringLiteral("cn-hangzhou");
            return d;
        };
        // Joins both fields, as in "一/b1", so one comparison covers names, buckets and order.
        const auto namesOf = [&](const QString &accountId) {
            QStringList names;
            for (const BucketConfig &c : provider.getBucketConfigsByAccount(accountId))
                names << c.name + QLatin1Char('/') + c.bucketName;
            return names;
        };

        // With no account given, the save creates one and returns its new id; drafts without an
        // existing id become new configurations.
        const QString id = waitForTask(provider.saveAccount(
            std::nullopt, QStringLiteral("甲"), QStringLiteral("LTAIa"), QStringLiteral("sa"),
            {draft({}, QStringLiteral("一"), QStringLiteral("b1")),
             draft({}, QStringLiteral("二"), QStringLiteral("b2")),
             draft({}, QStringLiteral("三"), QStringLiteral("b3"))}));
        QCOMPARE(provider.getAccountById(id)->accessKeySecret, QStringLiteral("sa"));
        QCOMPARE(namesOf(id),
                 (QStringList{QStringLiteral("一/b1"), QStringLiteral("二/b2"), QStringLiteral("三/b3")}));
        // Keeps the ids from before the next save, including that of the third configuration,
        // which the save removes.
        const QList<BucketConfig> stored = provider.getBucketConfigsByAccount(id);

        // With keepStored set, the draft's own texts must not be stored: the row stays 二/b2 and
        // "ignored" appears nowhere.
        BucketDraft kept = draft(stored[1].id, QStringLiteral("ignored"), QStringLiteral("ignored"));
        kept.keepStored = true;
        BucketDraft changed = draft(stored[0].id, QStringLiteral("一改"), QStringLiteral("b1x"));
        changed.customDomain = QStringLiteral("files.example.com");
        // From 一/b1, 二/b2, 三/b3 the drafts make 一改/b1x, 二/b2, 四/b4. The third goes because no
        // draft carries its id, and the returned id equals the old one because an existing account
        // was given.
        QCOMPARE(waitForTask(provider.saveAccount(
                     provider.getAccountById(id), QStringLiteral("甲二"), QStringLiteral("LTAIa2"),
                     QStringLiteral("sa2"),
                     {changed, kept, draft({}, QStringLiteral("四"), QStringLiteral("b4"))})),
                 id);
        QCOMPARE(provider.accounts().size(), 1);
        QCOMPARE(provider.getAccountById(id)->name, QStringLiteral("甲二"));
        QCOMPARE(namesOf(id),
                 (QStringList{QStringLiteral("一改/b1x"), QStringLiteral("二/b2"), QStringLiteral("四/b4")}));
        QCOMPARE(provider.getBucketConfigById(stored[0].id)->customDomain,
                 QStringLiteral("files.example.com"));
        QVERIFY(!provider.getBucketConfigById(stored[2].id));

        int seen = 0;
        // Lets its first call pass and throws on the second, which stops the save partway.
        const auto stopAtSecond = [&seen] {
            if (++seen == 2)
                throw std::runtime_error("entries changed");
        };
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            waitForTask(provider.saveAccount(provider.getAccountById(id), QStringLiteral("甲二"),
                                             QStringLiteral("LTAIa2"), QStringLiteral("sa2"),
                                             {draft(stored[0].id, QStringLiteral("一"), QStringLiteral("b1")),
                                              draft({}, QStringLiteral("五"), QStringLiteral("b5"))},
                                             stopAtSecond)));
        // Before this save there were 一改/b1x, 二/b2 and 四/b4. The two without a draft are gone and
        // the first is changed, but 五/b5 was not reached; what was done before the throw is not
        // rolled back.
        QCOMPARE(namesOf(id), (QStringList{QStringLiteral("一/b1")}));
    }

    void storageErrorsReachCallerWithoutNotice()
    {
        TestHome home;
        MemoryVault vault;
        StorageService storage(&vault); // never opened
        AccountProvider provider(&storage);
        QSignalSpy changed(&provider, &AccountProvider::changed);
        QVERIFY_THROWS_EXCEPTION(std::exception, waitForTask(provider.init()));
        // A failed init leaves the provider in its loading state.
        QVERIFY(provider.isLoading());
        const AccountModel a =
            provider.createNewAccount(QStringLiteral("k"), QStringLiteral("s"), QStringLiteral("n"));
        // Counted after the failed init, so that only a signal from the add itself could make a
        // difference.
        const int before = changed.count();
        QVERIFY_THROWS_EXCEPTION(std::exception, waitForTask(provider.addAccount(a)));
        QCOMPARE(provider.accounts().size(), 1); // memory changed first
        QCOMPARE(changed.count(), before);
    }
};

QTEST_GUILESS_MAIN(TestAccountProvider)
#include "tst_accountprovider.moc"
