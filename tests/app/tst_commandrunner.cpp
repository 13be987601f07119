// A command carried out on the program's own holders, as the window program
// carries out what a command-line start hands it: its run is the holder's
// run, and it never overlaps a run of the same task already under way.
#include "commandrunner.h"
#include "localossserver.h"
#include "memoryvault.h"
#include "providers/accountprovider.h"
#include "providers/syncprovider.h"
#include "services/storage/storageservice.h"
#include "taskwait.h"
#include "testhome.h"
#include "testrecords.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestCommandRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRunAlreadyUnderWayIsWaitedForThenTheTaskRunsAgain()
    {
        TestHome home;
        MemoryVault vault;
        LocalOssServer server;
        QVERIFY(server.start());
        std::unique_ptr<QNetworkAccessManager> network(createRoutingNetwork(server));
        StorageService storage(&vault);
        waitForTask(storage.init());
        AccountProvider accounts(&storage, network.get());
        waitForTask(accounts.init());
        waitForTask(accounts.addAccount(testAccount()));
        waitForTask(accounts.addBucketConfig(testBucket()));
        SyncProvider sync(&storage, network.get());
        sync.followAccounts(&accounts);
        waitForTask(sync.init());
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("alpha\n");
        file.close();
        const SyncTask task = testTask(folder.path(), SyncDirection::Upload, QStringLiteral("p/"));
        waitForTask(sync.addTask(task));

        // The window's own run (its button, its timer), slowed down so that
        // the command arrives while it is under way.
        server.setLatencyMs(300);
        QSignalSpy ended(&sync, &SyncProvider::runEnded);
        sync.startSync(task.id);
        QVERIFY(sync.isSyncing(task.id));
        CommandRunner runner(&sync, &accounts);
        const CommandLine::Answer answer =
            waitForTask(runner.execute({QStringLiteral("sync"), QStringLiteral("--json"), task.id}));

        QCOMPARE(answer.exitCode, CommandLine::kSuccess);
        QCOMPARE(ended.count(), 2);
        const SyncLog first = ended.at(0).at(0).value<SyncLog>();
        const SyncLog second = ended.at(1).at(0).value<SyncLog>();
        QCOMPARE(first.filesUploaded, 1);
        // Run after the first had ended, on what it left.
        QCOMPARE(second.filesUploaded, 0);
        QCOMPARE(second.filesSkipped, 1);
        QVERIFY(second.timestamp.microsecondsSinceEpoch() >=
                first.timestamp.microsecondsSinceEpoch() + first.duration->count());
        // The answer is the command's own run, not the one it waited for.
        const QJsonObject printed = QJsonDocument::fromJson(answer.out).object();
        QCOMPARE(printed.value(QStringLiteral("log")).toObject().value(QStringLiteral("id")).toString(),
                 second.id);
        QCOMPARE(sync.logs().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestCommandRunner)
#include "tst_commandrunner.moc"
