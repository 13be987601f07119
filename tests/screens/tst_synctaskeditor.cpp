// The task editor's back end over the real holders in a temporary home: its
// checks, what it stores, and the drafts it keeps.
#include "memoryvault.h"
#include "providers/accountprovider.h"
#include "providers/syncprovider.h"
#include "services/storage/storageservice.h"
#include "tasks/synctaskeditor.h"
#include "taskwait.h"
#include "testhome.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

struct World
{
    World()
    {
        waitForTask(storage.init());
        waitForTask(accounts.init());
        sync.followAccounts(&accounts);
        waitForTask(sync.init());
        for (const QString &name : {QStringLiteral("甲"), QStringLiteral("乙")}) {
            const AccountModel a =
                accounts.createNewAccount(QStringLiteral("LTAI") + name, QStringLiteral("s"), name);
            waitForTask(accounts.addAccount(a));
            for (const QString &bucket : {QStringLiteral("one"), QStringLiteral("two")})
                waitForTask(accounts.addBucketConfig(accounts.createNewBucketConfig(
                    a.id, name + bucket,
                    name == QStringLiteral("甲") ? bucket : bucket + QStringLiteral("-b"),
                    QStringLiteral("oss-cn-hangzhou.aliyuncs.com"), QStringLiteral("cn-hangzhou"))));
        }
    }

    // The id is set before load(), which fills the form for that id; an empty id means a new task.
    // Destroying the returned editor stands for the page going away, and that is when a draft may
    // be kept. The editor points into this World, so it must be destroyed first.
    std::unique_ptr<SyncTaskEditor> editor(const QString &taskId = {})
    {
        auto e = std::make_unique<SyncTaskEditor>(&sync, &accounts);
        e->setTaskId(taskId);
        e->load();
        return e;
    }

    // The form of a task the checks pass.
    static void fill(SyncTaskEditor &e)
    {
        e.setName(QStringLiteral("文档备份"));
        e.setLocalPath(QStringLiteral("/home/user/文档"));
        // The account has to be chosen before the bucket, because choosing an account clears the
        // bucket.
        e.chooseAccount(0);
        e.chooseBucket(1);
    }

    // The order of these members matters: the home is there before anything that stores, and each
    // later one takes a pointer to one above it. Destruction runs the other way round, so no
    // holder outlives what it points to.
    TestHome home;
    MemoryVault vault;
    StorageService storage{&vault};
    AccountProvider accounts{&storage};
    SyncProvider sync{&storage};
};

} // namespace

class TestSyncTaskEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // All four checks report in one go rather than stopping at the first, and neither memory nor
    // storage gets a task. The page stays open.
    void emptySaveShowsEveryCheckAndStoresNothing()
    {
        World w;
        auto e = w.editor();
        QSignalSpy closed(e.get(), &SyncTaskEditor::closeRequested);
        QCOMPARE(e->title(), QStringLiteral("新建同步任务"));
        // Nothing is checked before a save.
        QVERIFY(e->nameError().isEmpty() && e->accountError().isEmpty());
        // An empty result does not mean that the task was saved: failed checks give one too and
        // show up in the field errors. The tests therefore look at those, or at the stored tasks,
        // as well.
        QCOMPARE(waitForTask(e->_save()), QString());
        QCOMPARE(e->nameError(), QStringLiteral("请输入任务名称"));
        QCOMPARE(e->accountError(), QStringLiteral("请选择账户"));
        QCOMPARE(e->bucketError(), QStringLiteral("请选择存储桶"));
        QCOMPARE(e->localPathError(), QStringLiteral("请选择本地文件夹"));
        QVERIFY(w.sync.tasks().isEmpty());
        // Read back from storage, as the list in memory could be empty while something had been
        // written.
        QVERIFY(waitForTask(w.storage.loadSyncTasks()).isEmpty());
        QCOMPARE(closed.count(), 0);

        // Messages stay while typing, and go only at the next save.
        e->setName(QStringLiteral("   "));
        QCOMPARE(e->nameError(), QStringLiteral("请输入任务名称"));
        // Everything but the name is now valid, so the next save must clear the account's message
        // and keep the name's.
        World::fill(*e);
        e->setName(QStringLiteral("   "));
        QCOMPARE(waitForTask(e->_save()), QString());
        QCOMPARE(e->nameError(), QStringLiteral("请输入任务名称")); // spaces are no name
        QVERIFY(e->accountError().isEmpty());
        QVERIFY(w.sync.tasks().isEmpty());
    }

    // Name, local path and remote path lose the blanks around them, while the slash at the end of
    // the remote path is kept. The other values are set away from their defaults, so that a value
    // not carried over would be noticed.
    void newTaskIsStoredTrimmed()
    {
        World w;
        auto e = w.editor();
        QSignalSpy closed(e.get(), &SyncTaskEditor::closeRequested);
        World::fill(*e);
        e->setName(QStringLiteral("  文档备份  "));
        e->setLocalPath(QStringLiteral(" /home/user/文档 "));
        e->setRemotePath(QStringLiteral("  backup/docs/ "));
        e->setDirection(int(SyncDirection::Bidirectional));
        // An index into the interval list, not a number of minutes: entry 8 is once a day, stored
        // as 1440.
        e->chooseInterval(8);
        e->setTaskEnabled(false);
        QCOMPARE(waitForTask(e->_save()), QString());
        QCOMPARE(closed.count(), 1);

        const QList<SyncTask> stored = waitForTask(w.storage.loadSyncTasks());
        QCOMPARE(stored.size(), 1);
        const SyncTask &t = stored.first();
        QCOMPARE(t.name, QStringLiteral("文档备份"));
        QCOMPARE(t.localPath, QStringLiteral("/home/user/文档"));
        QCOMPARE(t.remotePath, QStringLiteral("backup/docs/"));
        QCOMPARE(t.accountId, w.accounts.accounts().first().id);
        // fill() chose bucket 1, so the second configuration of the first account is expected.
        QCOMPARE(t.bucketConfigId, w.accounts.getBucketConfigsByAccount(t.accountId).at(1).id);
        QCOMPARE(t.syncDirection, SyncDirection::Bidirectional);
        QCOMPARE(t.intervalMinutes, 1440);
        QCOMPARE(t.isEnabled, false);
        QCOMPARE(t.status, SyncStatus::Idle);
        // The length of a UUID written with hyphens and without braces.
        QCOMPARE(t.id.size(), 36);
        // No id stands for the new task's draft. After a save there must be none, or the next new
        // task would open with this one's values.
        QVERIFY(!w.sync.getDraft(std::nullopt));
    }

    // The bucket list depends on the account: it is empty with a hint to choose the account first,
    // and then holds that account's buckets.
    void choosingAnAccountClearsTheBucket()
    {
        World w;
        auto e = w.editor();
        QVERIFY(e->bucketOptions().isEmpty());
        QCOMPARE(e->bucketHint(), QStringLiteral("请先选择账户"));
        QCOMPARE(e->accountOptions().size(), 2);
        e->chooseAccount(1);
        QCOMPARE(e->bucketHint(), QStringLiteral("请选择存储桶"));
        QCOMPARE(e->bucketOptions().at(1).toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("乙two (two-b)"));
        e->chooseBucket(1);
        QCOMPARE(e->bucketIndex(), 1);
        e->chooseAccount(1); // the same one again
        // Choosing the account that is already selected clears the bucket as well, while the
        // account itself stays chosen.
        QCOMPARE(e->bucketIndex(), -1);
        QVERIFY(e->bucketConfigId().isEmpty());
        QCOMPARE(e->accountIndex(), 1);
    }

    void draftsComeBackUntilSavedOrCancelled()
    {
        World w;
        {
            auto e = w.editor();
            e->setName(QStringLiteral(" 半截 "));
            e->setRemotePath(QStringLiteral("p/"));
            e->chooseAccount(1);
            e->setDirection(int(SyncDirection::Download));
            e->chooseInterval(1);
        } // the page went away another way than save or cancel
        QVERIFY(w.sync.getDraft(std::nullopt));
        const QVariantMap draft = *w.sync.getDraft(std::nullopt);
        QCOMPARE(draft.value(QStringLiteral("name")).toString(), QStringLiteral(" 半截 ")); // as typed
        QCOMPARE(draft.value(QStringLiteral("syncDirection")).toString(), QStringLiteral("download"));
        QCOMPARE(draft.value(QStringLiteral("intervalMinutes")).toInt(), 5);
        QVERIFY(draft.value(QStringLiteral("bucketConfigId")).isNull());
        // A new task's patterns, as they stand in their field: the defaults.
        QCOMPARE(draft.value(QStringLiteral("excludePatterns")).toString(),
                 ExcludePatterns::defaults().join(QLatin1Char('\n')));
        QCOMPARE(draft.keys().size(), 9);

        auto again = w.editor();
        QCOMPARE(again->name(), QStringLiteral(" 半截 "));
        QCOMPARE(again->remotePath(), QStringLiteral("p/"));
        QCOMPARE(again->accountIndex(), 1);
        QCOMPARE(again->direction(), int(SyncDirection::Download));
        QCOMPARE(again->intervalMinutes(), 5);
        QVERIFY(!w.editor(QStringLiteral("another"))->name().contains(QStringLiteral("半截")));
        again->cancel();
        again.reset();
        QVERIFY(!w.sync.getDraft(std::nullopt));
        QCOMPARE(w.editor()->name(), QString());
        QCOMPARE(w.editor()->intervalMinutes(), 30);

        // The prefix alone is no input; emptied input leaves no draft behind.
        w.editor()->setRemotePath(QStringLiteral("only/"));
        QVERIFY(!w.sync.getDraft(std::nullopt));
        {
            auto e = w.editor();
            e->setName(QStringLiteral("x"));
        }
        {
            auto e = w.editor();
            QCOMPARE(e->name(), QStringLiteral("x"));
            e->setName(QString());
        }
        QVERIFY(!w.sync.getDraft(std::nullopt));

        auto saved = w.editor();
        World::fill(*saved);
        QCOMPARE(waitForTask(saved->_save()), QString());
        saved.reset();
        QVERIFY(!w.sync.getDraft(std::nullopt));
    }

    void editingKeepsWhatTheEditorDoesNotShow()
    {
        World w;
        auto first = w.editor();
        World::fill(*first);
        waitForTask(first->_save());
        SyncTask task = w.sync.tasks().first();
        task.status = SyncStatus::Error;
        task.lastSyncAt = LocalDateTime::now();
        task.lastError = QStringLiteral("上次的错误");
        task.excludePatterns = QStringList{QStringLiteral("*.log"), QStringLiteral("/build/")};
        waitForTask(w.sync.deleteTask(task.id));
        waitForTask(w.sync.addTask(task)); // as a run would have left it

        auto e = w.editor(task.id);
        QCOMPARE(e->title(), QStringLiteral("编辑同步任务"));
        QCOMPARE(e->name(), task.name);
        QCOMPARE(e->bucketIndex(), 1);
        QCOMPARE(e->excludePatterns(), QStringLiteral("*.log\n/build/"));
        e->setName(QStringLiteral("改名"));
        QCOMPARE(waitForTask(e->_save()), QString());
        const SyncTask edited = waitForTask(w.storage.loadSyncTasks()).first();
        QCOMPARE(edited.id, task.id);
        QCOMPARE(edited.name, QStringLiteral("改名"));
        QCOMPARE(edited.status, SyncStatus::Error);
        QCOMPARE(edited.lastSyncAt, task.lastSyncAt);
        QCOMPARE(edited.lastError, task.lastError);
        QCOMPARE(edited.createdAt, task.createdAt);
        QCOMPARE(edited.excludePatterns, task.excludePatterns);

        // A draft's values win over the task's.
        w.sync.saveDraft(task.id, {{QStringLiteral("name"), QStringLiteral("草稿名")}});
        QCOMPARE(w.editor(task.id)->name(), QStringLiteral("草稿名"));
    }

    // Two cases of something deleted behind the editor's back: the bucket a task uses, and the
    // task itself.
    void goneChoicesMustBeMadeAnew()
    {
        World w;
        auto first = w.editor();
        World::fill(*first);
        waitForTask(first->_save());
        const SyncTask task = w.sync.tasks().first();
        // The task keeps the id of the deleted configuration, which is the state the editor has to
        // deal with.
        waitForTask(w.accounts.deleteBucketConfig(task.bucketConfigId));

        auto e = w.editor(task.id);
        QCOMPARE(e->bucketConfigId(), task.bucketConfigId); // kept, but no entry shows it
        QCOMPARE(e->bucketIndex(), -1);
        // The leftover id is not empty, yet the save is refused: a bucket counts as chosen only if
        // it still exists. The stored task stays as it was.
        QCOMPARE(waitForTask(e->_save()), QString());
        QCOMPARE(e->bucketError(), QStringLiteral("请选择存储桶"));
        QCOMPARE(w.sync.tasks().first().bucketConfigId, task.bucketConfigId);

        // A task that is gone: still "edit", and saving makes a new one.
        auto ghost = w.editor(QStringLiteral("9d9d9d9d-0000-4000-8000-000000000000"));
        QCOMPARE(ghost->title(), QStringLiteral("编辑同步任务"));
        World::fill(*ghost);
        // The first account has one bucket left, now at index 0. The index 1 chosen by fill() no
        // longer leads to an entry.
        ghost->chooseBucket(0); // the other one is gone
        QCOMPARE(waitForTask(ghost->_save()), QString());
        // The first task and the new one. The new one gets an id of its own instead of the id the
        // editor was opened with.
        QCOMPARE(w.sync.tasks().size(), 2);
        QVERIFY(w.sync.tasks().last().id != QStringLiteral("9d9d9d9d-0000-4000-8000-000000000000"));
    }

    void choicesOfTheDropDowns()
    {
        const QVariantList intervals = SyncTaskEditor::intervalOptions();
        QStringList labels;
        QList<int> minutes;
        for (const QVariant &v : intervals) {
            labels << v.toMap().value(QStringLiteral("text")).toString();
            minutes << v.toMap().value(QStringLiteral("value")).toInt();
        }
        QCOMPARE(labels,
                 QStringList(
                     {QStringLiteral("仅手动"), QStringLiteral("每 5 分钟"), QStringLiteral("每 15 分钟"),
                      QStringLiteral("每 30 分钟"), QStringLiteral("每 1 小时"), QStringLiteral("每 2 小时"),
                      QStringLiteral("每 6 小时"), QStringLiteral("每 12 小时"), QStringLiteral("每天")}));
        QCOMPARE(minutes, QList<int>({0, 5, 15, 30, 60, 120, 360, 720, 1440}));
        World w;
        QCOMPARE(w.editor()->intervalIndex(), 3); // 30 minutes at first
        const QVariantList directions = SyncTaskEditor::directionOptions();
        QCOMPARE(directions.size(), 3);
        QCOMPARE(directions.at(2).toMap().value(QStringLiteral("title")).toString(),
                 QStringLiteral("双向同步"));
    }
};

QTEST_GUILESS_MAIN(TestSyncTaskEditor)
#include "tst_synctaskeditor.moc"
