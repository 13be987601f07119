/*
 * Runs StorageService against a preference file under a temporary-style TestHome and a MemoryVault
 * whose entries the tests can read directly. The usual path is to build a service, wait for
 * init(), then drive its coroutine operations through waitForTask, which hands back the result or
 * lets the failure out as an exception. Checks compare what the service returns with the bytes in
 * the file and the keys in the vault. Persistence is shown by a second service on the same file
 * and vault. Home and vault are declared before the service, so they outlive it.
 */
#include "memoryvault.h"
#include "services/storage/preferencestore.h"
#include "services/storage/storageservice.h"
#include "taskwait.h"
#include "testhome.h"
#include "utils/error.h"
#include "utils/ids.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>

namespace {
// The number ends up in the message as "run n", which lets tests identify an entry and its place
// by message alone. Timestamps can coincide in a fast loop, so they would not tell entries apart.
SyncLog makeLog(const QString &taskId, int n)
{
    SyncLog l;
    l.id = newRecordId();
    l.taskId = taskId;
    l.taskName = QStringLiteral("任务");
    l.timestamp = LocalDateTime::now();
    l.level = LogLevel::Success;
    l.message = QStringLiteral("run %1").arg(n);
    return l;
}

// Accounts made here share one access key ID and differ by record id. Vault keys are "aks_" plus
// the record id, so several of these accounts still get separate secrets.
AccountModel makeAccount(const QString &secret)
{
    return AccountModel{newRecordId(), QStringLiteral("账户"), QStringLiteral("LTAI5tExample"), secret,
                        LocalDateTime::now()};
}

// The account and bucket ids are fresh and match no stored record, so tests using this helper rely
// on tasks being saved and loaded without those references being resolved.
SyncTask makeTask(const QString &name)
{
    SyncTask t;
    t.id = newRecordId();
    t.name = name;
    t.accountId = newRecordId();
    t.bucketConfigId = newRecordId();
    t.localPath = QStringLiteral("/data/照片");
    t.createdAt = LocalDateTime::now();
    return t;
}

// Keeps the order of the list, so one comparison with a QStringList checks count, content and
// order together.
QStringList messages(const QList<SyncLog> &logs)
{
    QStringList out;
    for (const auto &l : logs)
        out << l.message;
    return out;
}
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. There is no shared setup slot: each test
// builds what it needs as locals, so a new test must do the same.
class TestStorageService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshProfileDefaults()
    {
        TestHome home;
        MemoryVault vault;
        StorageService s(&vault);
        // No preference file exists yet, and init() must accept that; only a file that is present
        // but damaged makes it fail.
        waitForTask(s.init());
        QVERIFY(waitForTask(s.loadAccounts()).isEmpty());
        QVERIFY(waitForTask(s.loadBucketConfigs()).isEmpty());
        QVERIFY(waitForTask(s.loadSyncTasks()).isEmpty());
        QVERIFY(waitForTask(s.loadSyncLogs()).isEmpty());
        QCOMPARE(waitForTask(s.getThemeMode()), QStringLiteral("dark"));
        QCOMPARE(s.getCloseAction(), QStringLiteral("minimize"));
        // The action and whether it was set are separate answers: "minimize" is returned as a
        // default while the flag still says nothing was chosen.
        QCOMPARE(s.isCloseActionSet(), false);
        QVERIFY(!QFile::exists(home.preferencesPath())); // reading writes nothing
    }

    void secondServiceReadsWhatFirstWrote()
    {
        TestHome home;
        MemoryVault vault;
        const AccountModel account = makeAccount(QStringLiteral("secret-1"));
        const BucketConfig bucket{newRecordId(),
                                  account.id,
                                  QStringLiteral("桶"),
                                  QStringLiteral("b"),
                                  QStringLiteral("oss-cn-hangzhou.aliyuncs.com"),
                                  QStringLiteral("cn-hangzhou"),
                                  LocalDateTime::now()};
        const QList<SyncTask> tasks{makeTask(QStringLiteral("一")), makeTask(QStringLiteral("二"))};
        {
            // The inner block destroys the first service before the second is built, so what the
            // second one returns can only come from the file and the vault.
            StorageService s(&vault);
            waitForTask(s.init());
            waitForTask(s.saveAccounts({account}));
            waitForTask(s.saveBucketConfigs({bucket}));
            waitForTask(s.saveSyncTasks(tasks));
            waitForTask(s.appendSyncLog(makeLog(tasks[0].id, 1)));
            waitForTask(s.saveThemeMode(QStringLiteral("light")));
            waitForTask(s.saveCloseAction(QStringLiteral("exit")));
            waitForTask(s.setCloseActionConfirmed());
        }
        StorageService s(&vault);
        waitForTask(s.init());
        const auto accounts = waitForTask(s.loadAccounts());
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts[0].id, account.id);
        QCOMPARE(accounts[0].accessKeySecret, QStringLiteral("secret-1"));
        // Comparing the JSON text checks all serialised fields at once, without listing them here.
        QCOMPARE(waitForTask(s.loadBucketConfigs()).at(0).toJsonString(), bucket.toJsonString());
        const auto loadedTasks = waitForTask(s.loadSyncTasks());
        QCOMPARE(loadedTasks.size(), 2);
        // Looking at the second task also shows that the list kept its order.
        QCOMPARE(loadedTasks[1].toJsonString(), tasks[1].toJsonString());
        QCOMPARE(messages(waitForTask(s.loadSyncLogs())), QStringList{QStringLiteral("run 1")});
        QCOMPARE(waitForTask(s.getThemeMode()), QStringLiteral("light"));
        QCOMPARE(s.getCloseAction(), QStringLiteral("exit"));
        QVERIFY(s.isCloseActionSet());

        // Resetting withdraws only the "was set" answer. The stored action stays "exit" and does
        // not fall back to "minimize".
        waitForTask(s.resetCloseActionSetting());
        QVERIFY(!s.isCloseActionSet());
        QCOMPARE(s.getCloseAction(), QStringLiteral("exit"));
    }

    // The desktop settings as a hand-edited or older file may hold them:
    // only a stored truth value counts; anything else reads as unset, which
    // means on.
    void desktopSettingsReadAsUnsetWhenMissingOrWronglyTyped_data()
    {
        // The first column is the file's raw content; the other two are the values the getters
        // must return for it.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<bool>("proxy");
        QTest::newRow("missing") << QByteArray("{}") << true << true;
        QTest::newRow("turned off") << QByteArray(
                                           R"({"notify_on_failure": false, "use_system_proxy": false})")
                                    << false << false;
        QTest::newRow("turned on") << QByteArray(R"({"notify_on_failure": true, "use_system_proxy": true})")
                                   << true << true;
        // The text "false" is not parsed: it is a string, not a JSON boolean, so the setting
        // counts as unset and reads as true.
        QTest::newRow("texts") << QByteArray(R"({"notify_on_failure": "false", "use_system_proxy": "off"})")
                               << true << true;
        // No truthiness conversion either: 0 does not mean off, and a list holding "false" is just
        // another wrong type.
        QTest::newRow("numbers and lists")
            << QByteArray(R"({"notify_on_failure": 0, "use_system_proxy": ["false"]})") << true << true;
        // The two settings are judged separately. Null reads as unset, hence on, while the real
        // false beside it still turns the proxy off.
        QTest::newRow("one of each") << QByteArray(
                                            R"({"notify_on_failure": null, "use_system_proxy": false})")
                                     << true << false;
    }
    void desktopSettingsReadAsUnsetWhenMissingOrWronglyTyped()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, notify);
        QFETCH(bool, proxy);
        TestHome home;
        MemoryVault vault;
        // Opening a QFile for writing does not create missing folders, so the folder comes first.
        // The file must be complete before init(), which reads it.
        QDir().mkpath(QFileInfo(home.preferencesPath()).absolutePath());
        QFile f(home.preferencesPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(stored);
        f.close();
        StorageService s(&vault);
        waitForTask(s.init());
        QCOMPARE(s.isNotifyOnFailure(), notify);
        QCOMPARE(s.isUseSystemProxy(), proxy);

        // Each is stored under its own key and read back by a later start.
        waitForTask(s.saveNotifyOnFailure(!notify));
        // Saving one setting must leave the other's reading alone. In the "one of each" row,
        // notify goes from true to false here while proxy stays false until its own save.
        QCOMPARE(s.isNotifyOnFailure(), !notify);
        QCOMPARE(s.isUseSystemProxy(), proxy);
        waitForTask(s.saveUseSystemProxy(!proxy));
        // The first service is still alive, but its saves were waited for, so the new one must
        // find both values on disk.
        StorageService again(&vault);
        waitForTask(again.init());
        QCOMPARE(again.isNotifyOnFailure(), !notify);
        QCOMPARE(again.isUseSystemProxy(), !proxy);
        // Reading the JSON directly proves two things the getters cannot: that the values are
        // stored as booleans, and that each sits under its expected key rather than swapped
        // consistently on both save and load.
        const QJsonObject file = QJsonDocument::fromJson(home.readPreferencesFile()).object();
        QCOMPARE(file.value(QStringLiteral("notify_on_failure")), QJsonValue(!notify));
        QCOMPARE(file.value(QStringLiteral("use_system_proxy")), QJsonValue(!proxy));
    }

    void secretStaysOutOfPreferenceFile()
    {
        TestHome home;
        MemoryVault vault;
        StorageService s(&vault);
        waitForTask(s.init());
        const AccountModel account = makeAccount(QStringLiteral("Zq8-very-secret-value"));
        waitForTask(s.saveAccounts({account}));
        // The vault key is "aks_" followed by the account's record id, not its access key ID.
        QCOMPARE(vault.entries.value(QStringLiteral("aks_") + account.id), account.accessKeySecret);
        const QByteArray bytes = home.readPreferencesFile();
        // Finding the access key ID shows that the account really reached the file; without this,
        // the secret's absence could simply mean that nothing was written.
        QVERIFY(bytes.contains(account.accessKeyId.toUtf8()));
        QVERIFY(!bytes.contains("Zq8-very-secret-value"));

        // An empty secret leaves the earlier one in the vault, and loading attaches it.
        waitForTask(
            s.saveAccounts({account.copyWith(QStringLiteral("新名"), account.accessKeyId, QString())}));
        QCOMPARE(vault.entries.value(QStringLiteral("aks_") + account.id), account.accessKeySecret);
        const auto loaded = waitForTask(s.loadAccounts());
        QCOMPARE(loaded[0].name, QStringLiteral("新名"));
        QCOMPARE(loaded[0].accessKeySecret, account.accessKeySecret);

        // Only the vault entry goes. The account stays in the list and loads with an empty secret
        // instead of failing.
        waitForTask(s.deleteAccountSecret(account.id));
        QVERIFY(vault.entries.isEmpty());
        QCOMPARE(waitForTask(s.loadAccounts())[0].accessKeySecret, QString());
    }

    // What the file names (accounts, buckets, folders) is the user's alone,
    // also when an earlier version left the file open to others.
    void preferenceFileIsTheOwnersAlone()
    {
        TestHome home;
        // Windows keeps the user's files to the user by the folders' ACLs, not by these bits.
        [[maybe_unused]] const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup |
                                                           QFile::ExeGroup | QFile::ReadOther |
                                                           QFile::WriteOther | QFile::ExeOther;
        MemoryVault vault;
        // The order of the passes matters: the first creates the file, and the second loosens the
        // permissions of that same file before a new service saves to it.
        for (const bool existedOpen : {false, true}) {
            if (existedOpen)
                QVERIFY(QFile::setPermissions(home.preferencesPath(), QFile::ReadOwner | QFile::WriteOwner |
                                                                          QFile::ReadGroup |
                                                                          QFile::ReadOther));
            StorageService s(&vault);
            waitForTask(s.init());
            // The second pass saves a different mode from the first, so it changes the stored
            // value instead of repeating it.
            waitForTask(s.saveThemeMode(existedOpen ? QStringLiteral("light") : QStringLiteral("dark")));
            const QFileInfo file(home.preferencesPath());
            QVERIFY(file.exists());
#ifdef Q_OS_UNIX
            // The mask keeps just the group and other bits, so a single one left set fails the
            // test, while the owner's bits are not judged. The folder is held to the same rule.
            QCOMPARE(file.permissions() & others, QFile::Permissions());
            QCOMPARE(QFileInfo(file.absolutePath()).permissions() & others, QFile::Permissions());
#endif
        }
    }

    void failedVaultWriteKeepsListAndStopsLaterSecrets()
    {
        TestHome home;
        MemoryVault vault;
        // Writes count from zero: write 0 stores the secret of account "a", and write 1, for "b",
        // fails. That is why exactly one key is expected below.
        vault.failWritesFrom = 1;
        StorageService s(&vault);
        waitForTask(s.init());
        const QList<AccountModel> accounts{makeAccount(QStringLiteral("a")), makeAccount(QStringLiteral("b")),
                                           makeAccount(QStringLiteral("c"))};
        QVERIFY_THROWS_EXCEPTION(KelvaneError, waitForTask(s.saveAccounts(accounts)));
        QCOMPARE(vault.entries.keys(), QStringList{QStringLiteral("aks_") + accounts[0].id});
        // The save threw, yet all three accounts are listed: a vault failure is reported to the
        // caller without costing the user the account records.
        QCOMPARE(waitForTask(s.loadAccounts()).size(), 3);
    }

    void logCapKeepsNewest()
    {
        TestHome home;
        MemoryVault vault;
        StorageService s(&vault);
        waitForTask(s.init());
        const QString taskId = newRecordId();
        // Fills the log exactly to the cap, runs 0 to 499, so the first size check shows that
        // nothing is dropped too early. The literals below assume a cap of 500 and must change
        // along with the constant.
        for (int i = 0; i < StorageService::kMaxStoredLogs; ++i)
            waitForTask(s.appendSyncLog(makeLog(taskId, i)));
        QCOMPARE(waitForTask(s.loadSyncLogs()).size(), 500);
        waitForTask(s.appendSyncLog(makeLog(taskId, 500)));
        const auto logs = waitForTask(s.loadSyncLogs());
        QCOMPARE(logs.size(), 500);
        // Logs are loaded newest first, so the entry just appended leads and the oldest survivor
        // is last.
        QCOMPARE(logs.first().message, QStringLiteral("run 500"));
        QCOMPARE(logs.last().message, QStringLiteral("run 1")); // run 0 fell away
    }

    void appendsIssuedTogetherBothLand()
    {
        TestHome home;
        MemoryVault vault;
        StorageService s(&vault);
        waitForTask(s.init());
        // A QCoro::Task starts running when it is called, so both appends are under way before
        // either is waited for. If each built its new list from the same old one, the later write
        // would erase the other's entry.
        auto first = s.appendSyncLog(makeLog(newRecordId(), 1));
        auto second = s.appendSyncLog(makeLog(newRecordId(), 2));
        waitForTask(std::move(first));
        waitForTask(std::move(second));
        QCOMPARE(messages(waitForTask(s.loadSyncLogs())),
                 QStringList({QStringLiteral("run 2"), QStringLiteral("run 1")}));
    }

    // Writes run off the caller's thread, yet a change is on disk when its
    // operation completes, changes land in the order made, and a change
    // nobody waited for still reaches the file.
    void writesAreDurableOrderedAndNeverLost()
    {
        TestHome home;
        MemoryVault vault;
        {
            StorageService s(&vault);
            waitForTask(s.init());
            // All forty appends are started before the first wait, so they overlap. The vector
            // owns the tasks, and each is moved out once, since a QCoro::Task cannot be copied.
            std::vector<QCoro::Task<>> burst;
            for (int i = 0; i < 40; ++i)
                burst.push_back(s.appendSyncLog(makeLog(newRecordId(), i)));
            for (int i = 0; i < 40; ++i) {
                waitForTask(std::move(burst[i]));
                // Each log is JSON text stored inside a JSON string, so the quote closing its
                // message appears in the file as a backslash and a quote. Including them makes the
                // match exact: for i = 1 the search does not accept "run 10".
                QVERIFY(home.readPreferencesFile().contains(QStringLiteral("run %1\\\"").arg(i).toUtf8()));
            }
            QCOMPARE(waitForTask(s.loadSyncLogs()).size(), 40);
            QCOMPARE(waitForTask(s.loadSyncLogs()).first().message, QStringLiteral("run 39"));
            // This task is never waited for. At the end of the block it is destroyed first and the
            // service last, and nothing is awaited before the file is checked, so the write has to
            // be finished by the time the service is gone.
            auto unawaited = s.saveThemeMode(QStringLiteral("light"));
        }
        // The match includes the space after the colon, so it depends on the file's indented JSON
        // layout as well as on the value.
        QVERIFY(home.readPreferencesFile().contains("\"theme_mode\": \"light\""));
        StorageService again(&vault);
        waitForTask(again.init());
        const auto logs = waitForTask(again.loadSyncLogs());
        QCOMPARE(logs.size(), 40);
        QCOMPARE(logs.first().message, QStringLiteral("run 39"));
        QCOMPARE(logs.last().message, QStringLiteral("run 0"));
        QCOMPARE(waitForTask(again.getThemeMode()), QStringLiteral("light"));
    }

    void failedWriteReachesTheCaller()
    {
        TestHome home;
        MemoryVault vault;
        // A file where the preference folder should be: nothing can be written.
        const QString blocker = home.path() + QStringLiteral("/blocker");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The path treats a regular file as a folder, so creating the folder fails whatever rights
        // the user running the test has.
        StorageService s(&vault, blocker + QStringLiteral("/preferences.json"));
        // Still succeeds, because at this point the preference file is merely absent; the blocked
        // folder shows up at the first save.
        waitForTask(s.init());
        try {
            waitForTask(s.saveSyncTasks({makeTask(QStringLiteral("a"))}));
            QFAIL("the save should fail");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("Cannot create the folder")), qPrintable(e.text()));
        }
        // Memory keeps the change, as the callers expect.
        QCOMPARE(waitForTask(s.loadSyncTasks()).size(), 1);
        // The failure is not reported just once: a later save of another setting has to throw as
        // well.
        QVERIFY_THROWS_EXCEPTION(KelvaneError, waitForTask(s.saveThemeMode(QStringLiteral("light"))));
    }

    void clearLogsByTaskDropsTaskAndDamagedEntries()
    {
        TestHome home;
        MemoryVault vault;
        StorageService s(&vault);
        waitForTask(s.init());
        const QString gone = newRecordId();
        const QString kept = newRecordId();
        waitForTask(s.appendSyncLog(makeLog(kept, 1)));
        waitForTask(s.appendSyncLog(makeLog(gone, 2)));
        waitForTask(s.appendSyncLog(makeLog(kept, 3)));
        // Damaged entries, and one without a taskId, as another writer might leave them.
        QStringList raw = s.prefs().stringList(QStringLiteral("sync_logs")).value();
        // Logs are newest first, so the list starts as run 3, run 2, run 1. After the insertions
        // it holds run 3, two damaged entries, run 2, run 1 and the note: six in all. "[1,2]" is
        // valid JSON but not an object, which also counts as damaged.
        raw.insert(1, QStringLiteral("{not json"));
        raw.insert(2, QStringLiteral("[1,2]"));
        raw.append(QStringLiteral("{\"note\":\"no task\"}"));
        waitForTask(s.prefs().setStringList(QStringLiteral("sync_logs"), raw));

        waitForTask(s.clearLogsByTask(newRecordId())); // no entry belongs to it
        // Even when no log matches the task, the two damaged entries are dropped: six become four.
        QCOMPARE(s.prefs().stringList(QStringLiteral("sync_logs"))->size(), 4);
        waitForTask(s.clearLogsByTask(gone));
        const QStringList left = s.prefs().stringList(QStringLiteral("sync_logs")).value();
        // Run 2 is gone, leaving run 3, run 1 and the note. The note is a readable object that
        // belongs to no task, so clearing by task never selects it.
        QCOMPARE(left.size(), 3);
        QVERIFY(left.last().contains(QStringLiteral("no task")));

        waitForTask(s.clearLogs());
        // Clearing everything removes the key itself instead of storing an empty list.
        QVERIFY(!s.prefs().contains(QStringLiteral("sync_logs")));
        QVERIFY(waitForTask(s.loadSyncLogs()).isEmpty());
        QVERIFY(!home.readPreferencesFile().contains("sync_logs"));
    }

    void damagedEntryFailsWholeLoad()
    {
        TestHome home;
        MemoryVault vault;
        StorageService s(&vault);
        waitForTask(s.init());
        // Written through prefs() because saveSyncTasks takes only well-formed tasks. The second
        // entry parses as JSON, but its id is a number and the other fields are missing.
        waitForTask(s.prefs().setStringList(
            QStringLiteral("sync_tasks"),
            {makeTask(QStringLiteral("ok")).toJsonString(), QStringLiteral("{\"id\":1}")}));
        // The good task is not returned alone: a caller saving such a shortened list back would
        // erase the damaged entry for good. Clearing logs by task is more lenient and drops what
        // it cannot read.
        QVERIFY_THROWS_EXCEPTION(KelvaneError, waitForTask(s.loadSyncTasks()));
    }

    void everyOperationNeedsInit_data()
    {
        // Wrapping each call in one function type lets a single test body cover plain getters and
        // coroutines alike. A new operation that needs init() should get a row here;
        // deleteAccountSecret has none because it works without it.
        QTest::addColumn<std::function<void(StorageService &)>>("op");
        using F = std::function<void(StorageService &)>;
        QTest::newRow("prefs") << F([](StorageService &s) { s.prefs(); });
        // The wait is essential for coroutines: an exception thrown inside one is kept in its task
        // and surfaces only when the task is awaited. Plain getters such as prefs() throw directly
        // from the call.
        QTest::newRow("loadAccounts") << F([](StorageService &s) { waitForTask(s.loadAccounts()); });
        QTest::newRow("saveAccounts")
            << F([](StorageService &s) { waitForTask(s.saveAccounts({makeAccount(QStringLiteral("x"))})); });
        QTest::newRow("loadBucketConfigs")
            << F([](StorageService &s) { waitForTask(s.loadBucketConfigs()); });
        // An empty list is no exemption: the check for init() applies even when there is nothing
        // to store.
        QTest::newRow("saveBucketConfigs")
            << F([](StorageService &s) { waitForTask(s.saveBucketConfigs({})); });
        QTest::newRow("loadSyncTasks") << F([](StorageService &s) { waitForTask(s.loadSyncTasks()); });
        QTest::newRow("saveSyncTasks") << F([](StorageService &s) { waitForTask(s.saveSyncTasks({})); });
        QTest::newRow("loadSyncLogs") << F([](StorageService &s) { waitForTask(s.loadSyncLogs()); });
        QTest::newRow("appendSyncLog")
            << F([](StorageService &s) { waitForTask(s.appendSyncLog(makeLog(QStringLiteral("t"), 1))); });
        QTest::newRow("clearLogs") << F([](StorageService &s) { waitForTask(s.clearLogs()); });
        QTest::newRow("clearLogsByTask")
            << F([](StorageService &s) { waitForTask(s.clearLogsByTask(QStringLiteral("t"))); });
        QTest::newRow("getThemeMode") << F([](StorageService &s) { waitForTask(s.getThemeMode()); });
        QTest::newRow("saveThemeMode")
            << F([](StorageService &s) { waitForTask(s.saveThemeMode(QStringLiteral("light"))); });
        QTest::newRow("getCloseAction") << F([](StorageService &s) { s.getCloseAction(); });
        QTest::newRow("saveCloseAction")
            << F([](StorageService &s) { waitForTask(s.saveCloseAction(QStringLiteral("exit"))); });
        QTest::newRow("isCloseActionSet") << F([](StorageService &s) { s.isCloseActionSet(); });
        QTest::newRow("setCloseActionConfirmed")
            << F([](StorageService &s) { waitForTask(s.setCloseActionConfirmed()); });
        QTest::newRow("resetCloseActionSetting")
            << F([](StorageService &s) { waitForTask(s.resetCloseActionSetting()); });
        QTest::newRow("isNotifyOnFailure") << F([](StorageService &s) { s.isNotifyOnFailure(); });
        QTest::newRow("saveNotifyOnFailure")
            << F([](StorageService &s) { waitForTask(s.saveNotifyOnFailure(false)); });
        QTest::newRow("isUseSystemProxy") << F([](StorageService &s) { s.isUseSystemProxy(); });
        QTest::newRow("saveUseSystemProxy")
            << F([](StorageService &s) { waitForTask(s.saveUseSystemProxy(false)); });
    }
    void everyOperationNeedsInit()
    {
        QFETCH(std::function<void(StorageService &)>, op);
        TestHome home;
        MemoryVault vault;
        StorageService s(&vault);
        try {
            op(s);
            QFAIL("expected an error");
        } catch (const KelvaneError &e) {
            // The whole text is compared, so an unrelated KelvaneError cannot pass for the
            // expected one, and rewording the message means changing it here too.
            QCOMPARE(e.text(), QStringLiteral("StorageService not initialized"));
        }
        // A refused call must leave no trace. This matters most for the saveAccounts row, whose
        // account carries a secret: the refusal has to come before the vault is written.
        QVERIFY(!QFile::exists(home.preferencesPath()));
        QVERIFY(vault.entries.isEmpty());
    }

    void deleteSecretWorksBeforeInit()
    {
        MemoryVault vault;
        vault.entries.insert(QStringLiteral("aks_x"), QStringLiteral("s"));
        StorageService s(&vault);
        // There is no init() and no TestHome, as the deletion needs only the vault. The id "x"
        // maps to the key "aks_x" inserted above.
        waitForTask(s.deleteAccountSecret(QStringLiteral("x")));
        QVERIFY(vault.entries.isEmpty());
    }

    void damagedPreferenceFileIsNotReplaced()
    {
        TestHome home;
        MemoryVault vault;
        QDir().mkpath(QFileInfo(home.preferencesPath()).absolutePath());
        QFile f(home.preferencesPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Cut off in the middle of the list, so the content cannot be parsed as JSON.
        f.write("{\"accounts\": [");
        f.close();
        StorageService s(&vault);
        // Starting with empty settings instead would let the next save overwrite the user's
        // accounts. init() therefore throws, and the service stays uninitialised.
        QVERIFY_THROWS_EXCEPTION(KelvaneError, waitForTask(s.init()));
        QVERIFY(!s.isInitialized());
        // The bytes are unchanged, so the file can still be repaired by hand.
        QCOMPARE(home.readPreferencesFile(), QByteArray("{\"accounts\": ["));
    }
};

// Creates a QCoreApplication, which gives the tests an event loop without needing a display.
QTEST_GUILESS_MAIN(TestStorageService)
#include "tst_storageservice.moc"
