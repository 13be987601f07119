#include "memoryvault.h"
#include "providers/accountprovider.h"
#include "services/storageservice.h"
#include "taskwait.h"
#include "testhome.h"

#include <QSignalSpy>
#include <QTest>

class TestAccountProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesAreStoredAndSurviveRestart()
    {
        TestHome home;
        MemoryVault vault;
        StorageService storage(&vault);
        waitForTask(storage.init());
        AccountProvider provider(&storage);
        waitForTask(provider.init());
        QSignalSpy changed(&provider, &AccountProvider::changed);

        const AccountModel a =
            provider.createNewAccount(QStringLiteral("LTAIa"), QStringLiteral("sa"), QStringLiteral("甲"));
        const AccountModel b =
            provider.createNewAccount(QStringLiteral("LTAIb"), QStringLiteral("sb"), QStringLiteral("乙"));
        QCOMPARE(provider.accounts().size(), 0); // factories change nothing
        waitForTask(provider.addAccount(a));
        const QList<AccountModel> snapshot = provider.accounts();
        waitForTask(provider.addAccount(b));
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(changed.count(), 2);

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
        QVERIFY(!vault.entries.contains(QStringLiteral("aks_") + a.id));
        QCOMPARE(vault.entries.value(QStringLiteral("aks_") + b.id), QStringLiteral("sb2"));

        StorageService storage2(&vault);
        waitForTask(storage2.init());
        AccountProvider fresh(&storage2);
        waitForTask(fresh.init());
        QCOMPARE(fresh.accounts().size(), 1);
        QCOMPARE(fresh.accounts()[0].name, QStringLiteral("乙二"));
        QCOMPARE(fresh.accounts()[0].accessKeySecret, QStringLiteral("sb2"));
        QCOMPARE(fresh.bucketConfigs().size(), 1);
        QCOMPARE(fresh.bucketConfigs()[0].name, QStringLiteral("桶三"));

        waitForTask(fresh.deleteBucketConfig(b1.id));
        QVERIFY(fresh.bucketConfigs().isEmpty());
    }

    void unknownIdChangesNothing()
    {
        TestHome home;
        MemoryVault vault;
        StorageService storage(&vault);
        waitForTask(storage.init());
        AccountProvider provider(&storage);
        waitForTask(provider.init());
        const AccountModel a =
            provider.createNewAccount(QStringLiteral("k"), QStringLiteral("s"), QStringLiteral("n"));
        waitForTask(provider.addAccount(a));
        const QByteArray before = home.readPreferencesFile();
        QSignalSpy changed(&provider, &AccountProvider::changed);

        AccountModel stranger =
            provider.createNewAccount(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"));
        waitForTask(provider.updateAccount(stranger));
        waitForTask(provider.updateBucketConfig(provider.createNewBucketConfig(
            a.id, QStringLiteral("n"), QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("r"))));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(provider.accounts().size(), 1);
        QVERIFY(provider.bucketConfigs().isEmpty());
        QCOMPARE(home.readPreferencesFile(), before);
    }

    void storageErrorsReachCallerWithoutNotice()
    {
        TestHome home;
        MemoryVault vault;
        StorageService storage(&vault); // never opened
        AccountProvider provider(&storage);
        QSignalSpy changed(&provider, &AccountProvider::changed);
        QVERIFY_THROWS_EXCEPTION(std::exception, waitForTask(provider.init()));
        QVERIFY(provider.isLoading());
        const AccountModel a =
            provider.createNewAccount(QStringLiteral("k"), QStringLiteral("s"), QStringLiteral("n"));
        const int before = changed.count();
        QVERIFY_THROWS_EXCEPTION(std::exception, waitForTask(provider.addAccount(a)));
        QCOMPARE(provider.accounts().size(), 1); // memory changed first
        QCOMPARE(changed.count(), before);
    }
};

QTEST_GUILESS_MAIN(TestAccountProvider)
#include "tst_accountprovider.moc"
