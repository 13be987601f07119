// The window host without any QML: the tray icon and its menu, and what a
// close request does to a real window for each stored choice, with and
// without a system tray.
#include "approot.h"
#include "localossserver.h"
#include "memoryvault.h"
#include "providers/syncprovider.h"
#include "recordingnotifier.h"
#include "serveraccount.h"
#include "services/storage/storageservice.h"
#include "taskwait.h"
#include "testhome.h"
#include "windowhost.h"

#include <QAction>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

// Each test runs on objects of its own: init() builds the home, the AppRoot, a shown window and
// the host over them, and cleanup() takes them down in reverse. The server, the network manager
// and the vault are shared by all tests, so what a test changes there must be undone by that test.
// Tests call the host's slots or trigger its menu entries, then read the window's state, the
// host's signals and m_quits.
class TestWindowHost : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Lent by pointer to each AppRoot, and to the second StorageService in
    // quitDuringARunEndsAtOnce(), so secrets stored through one are still there for the next.
    MemoryVault m_vault;
    LocalOssServer m_server;
    // Built once in initTestCase() from m_server and lent as a raw pointer to each AppRoot. It is
    // declared after the server and before the root, so it is destroyed between them.
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AppRoot> m_root;
    std::unique_ptr<QWindow> m_window;
    std::unique_ptr<WindowHost> m_host;
    // Counts AppRoot::quitRequested, not the host's signal, so a count of 1 shows that the request
    // went from the host through AppRoot::quit() and out again.
    int m_quits = 0;

    // Stores the action and, separately, the mark that the user has chosen. Both are needed:
    // getCloseAction() gives "minimize" even when nothing usable is stored, so only the mark tells
    // a choice from the default. Both writes are waited for, so they are done before the test goes
    // on.
    void storeChoice(const QString &action)
    {
        StorageService *storage = m_root->storage();
        waitForTask(storage->saveCloseAction(action));
        waitForTask(storage->setCloseActionConfirmed());
    }

    // Wired as the window's content wires it.
    void makeHost()
    {
        m_host = std::make_unique<WindowHost>();
        m_host->setSyncProvider(m_root->syncProvider());
        m_host->setSettings(m_root->settingsProvider());
        connect(m_host.get(), &WindowHost::quitRequested, m_root.get(), &AppRoot::quit);
        m_host->setWindow(m_window.get());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all test functions, so none of them runs without its
        // server.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_network.reset(createRoutingNetwork(m_server));
    }

    void init()
    {
        m_home = std::make_unique<TestHome>();
        // The preferences file lies in this test's own home, so no close choice is left over from
        // an earlier test. quitDuringARunEndsAtOnce() opens the same file again by this name.
        m_root = std::make_unique<AppRoot>(&m_vault, m_home->path() + QStringLiteral("/preferences.json"),
                                           m_network.get());
        waitForTask(m_root->load());
        QCOMPARE(m_root->status(), AppRoot::Status::Ready);
        m_quits = 0;
        // The connection ends with this root. A test that builds another AppRoot must connect
        // again if it wants its quits counted.
        connect(m_root.get(), &AppRoot::quitRequested, this, [this] { ++m_quits; });
        m_window = std::make_unique<QWindow>();
        m_window->resize(640, 480);
        // Shown before each test, so that a later check for a hidden window measures a change and
        // not the starting state.
        m_window->show();
        makeHost();
    }
    void cleanup()
    {
        // The host goes first because it was given the window and the root's providers. A test may
        // have dropped the host and the root already; resetting an empty pointer does nothing.
        m_host.reset();
        m_window.reset();
        m_root.reset();
        m_home.reset();
    }

    void trayIconHasImageToolTipAndMenu()
    {
        m_host->initTray();
        QSystemTrayIcon *tray = m_host->trayIcon();
        QVERIFY(tray);
        QVERIFY(!tray->icon().isNull());
        QCOMPARE(tray->toolTip(), QStringLiteral("Kelvane - 阿里云 OSS 同步工具"));
        QMenu *menu = tray->contextMenu();
        QVERIFY(menu);
        QStringList entries;
        // Each action becomes one text, its data and its label as in "quit=退出", and a separator
        // becomes "--". One comparison of lists then checks the entries, their order and their
        // identifiers.
        for (QAction *a : menu->actions())
            entries << (a->isSeparator() ? QStringLiteral("--")
                                         : a->data().toString() + QLatin1Char('=') + a->text());
        QCOMPARE(entries, (QStringList{QStringLiteral("show=显示主窗口"), QStringLiteral("--"),
                                       QStringLiteral("sync_all=立即同步全部"), QStringLiteral("--"),
                                       QStringLiteral("quit=退出")}));
        for (QAction *a : menu->actions())
            QVERIFY(a->isEnabled());
    }

    void trayIconFileHoldsSmallAndLargeImages()
    {
        QImageReader reader(QString::fromLatin1(WindowHost::kTrayIconPath));
        QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
        QList<int> sizes;
        // If the reader counts no images, this loop checks nothing, but the three size checks
        // after it then fail.
        for (int i = 0; i < reader.imageCount(); ++i) {
            QVERIFY(reader.jumpToImage(i));
            const QImage image = reader.read();
            QVERIFY(!image.isNull());
            QCOMPARE(image.width(), image.height());
            // The width alone stands for the size, since the image has just been found square.
            sizes << image.width();
            // Drawn, not blank: the cloud's left part is solid primary blue,
            // and its corners are transparent.
            const QColor cloud = image.pixelColor(image.width() * 27 / 100, image.height() * 62 / 100);
            // The point scales with the image by integer division: at 16 pixels it is (4, 9), at
            // 48 it is (12, 29). The name starts with the alpha value, so ff also demands full
            // opacity.
            QCOMPARE(cloud.name(QColor::HexArgb), QStringLiteral("#ff1677ff"));
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        }
        QVERIFY(sizes.contains(16));
        QVERIFY(sizes.contains(32));
        QVERIFY(sizes.contains(48));
    }

    void quitEntryQuitsWhateverIsStored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("nothing stored") << QString();
        QTest::newRow("minimize stored") << QStringLiteral("minimize");
        QTest::newRow("exit stored") << QStringLiteral("exit");
    }
    // The menu's quit entry does not go through the close choice: a stored "minimize" must not
    // turn it into hiding, and with nothing stored it must not ask.
    void quitEntryQuitsWhateverIsStored()
    {
        QFETCH(QString, stored);
        if (!stored.isEmpty())
            storeChoice(stored);
        m_host->initTray();
        // Entries are found by position, in the order trayIconHasImageToolTipAndMenu() fixes: show
        // is 0, sync all is 2 and quit is 4, with separators at 1 and 3.
        QAction *quit = m_host->trayIcon()->contextMenu()->actions().last();
        QSignalSpy asked(m_host.get(), &WindowHost::closeActionDialogRequested);
        quit->trigger();
        QCOMPARE(m_quits, 1);
        QCOMPARE(asked.count(), 0);
        QVERIFY(!m_window->isVisible());
    }

    void showEntryBringsBackHiddenOrMinimisedWindow_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("hidden to the tray") << false;
        QTest::newRow("minimised") << true;
    }
    void showEntryBringsBackHiddenOrMinimisedWindow()
    {
        QFETCH(bool, minimised);
        if (minimised)
            m_window->showMinimized();
        else
            m_window->hide();
        m_host->initTray();
        m_host->trayIcon()->contextMenu()->actions().first()->trigger();
        QVERIFY(m_window->isVisible());
        // Being visible is not enough, because a minimised window counts as visible too. The state
        // must be back to none at all.
        QCOMPARE(m_window->windowStates(), Qt::WindowNoState);
    }

    // Two upload tasks differ only in their name, folder and enabled flag, so the keys on the
    // server afterwards tell which of them ran.
    void syncAllEntryRunsEveryEnabledTaskWhileHidden()
    {
        AccountProvider *accounts = m_root->accountProvider();
        const BucketConfig bucket = addLocalServerAccount(*accounts);
        SyncProvider *sync = m_root->syncProvider();
        for (const QString &name : {QStringLiteral("on"), QStringLiteral("off")}) {
            const QString folder = m_home->path() + QLatin1Char('/') + name;
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/a.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
            file.close();
            SyncTask task = sync->createNewTask(bucket.accountId, bucket.id, 0, folder, name,
                                                name + QLatin1Char('/'), SyncDirection::Upload);
            // Set before addTask(), so the task is added with its final flag: true for "on", false
            // for "off".
            task.isEnabled = name == QLatin1String("on");
            waitForTask(sync->addTask(task));
        }
        m_server.clearRequests();
        m_window->hide();

        m_host->initTray();
        QSignalSpy started(m_host.get(), &WindowHost::syncAllStarted);
        m_host->trayIcon()->contextMenu()->actions().at(2)->trigger();
        QCOMPARE(started.count(), 1);
        // Checked before the event loop runs again, so the run must have begun within the trigger
        // itself. The next line then lets events through until it is over.
        QVERIFY(sync->hasAnySyncing());
        QTRY_VERIFY_WITH_TIMEOUT(!sync->hasAnySyncing(), 10000);
        // The key is the task's remote path "on/" followed by the file name. An "off/a.txt" in the
        // list would mean that the disabled task ran as well.
        QCOMPARE(m_server.keys(QStringLiteral("test-bucket")), QStringList{QStringLiteral("on/a.txt")});
        QCOMPARE(sync->logs().size(), 1);
        QVERIFY(!m_window->isVisible());
        QCOMPARE(m_quits, 0);
    }

    void closeRequest_data()
    {
        QTest::addColumn<QString>("stored"); // empty: no choice stored
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<int>("quits");
        QTest::newRow("first close asks") << QString() << true << true << true << false << 0;
        QTest::newRow("stored exit quits") << QStringLiteral("exit") << true << false << false << false << 1;
        QTest::newRow("stored minimize hides")
            << QStringLiteral("minimize") << true << false << false << false << 0;
        // Without a tray a hidden window would have no icon to bring it back, so it is minimised.
        // Both visible and minimised are true in this row, as Qt keeps a minimised window visible.
        QTest::newRow("stored minimize without tray minimises")
            << QStringLiteral("minimize") << false << false << true << true << 0;
    }
    void closeRequest()
    {
        QFETCH(QString, stored);
        QFETCH(bool, tray);
        QFETCH(bool, asks);
        QFETCH(bool, visible);
        QFETCH(bool, minimised);
        QFETCH(int, quits);
        if (!stored.isEmpty())
            storeChoice(stored);
        m_host->setTrayAvailable(tray);
        QSignalSpy asked(m_host.get(), &WindowHost::closeActionDialogRequested);
        // Calls the host's handler directly; no close event is sent to the window, so what changes
        // the window here is the host's own decision.
        m_host->onWindowClose();
        QCOMPARE(asked.count(), asks ? 1 : 0);
        QCOMPARE(m_window->isVisible(), visible);
        QCOMPARE(bool(m_window->windowStates() & Qt::WindowMinimized), minimised);
        QCOMPARE(m_quits, quits);
    }

    // The tray is asked at every close: one gone since the start (the panel
    // restarted) minimises the window instead of hiding it for good, and
    // one back hides it again; the choice made in the dialog too.
    void trayIsAskedAtEachClose()
    {
        bool tray = true;
        // The probe reads the local variable by reference, so each later assignment to it changes
        // the answer without setting the probe again.
        m_host->setTrayProbe([&tray] { return tray; });
        storeChoice(QStringLiteral("minimize"));
        m_host->onWindowClose();
        QVERIFY(!m_window->isVisible());

        // Brings the window back to visible and not minimised, so that the next close is judged
        // from the same start as the first one.
        m_window->showNormal();
        tray = false;
        m_host->onWindowClose();
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->windowStates() & Qt::WindowMinimized);

        m_window->showNormal();
        tray = true;
        m_host->onWindowClose();
        QVERIFY(!m_window->isVisible());

        m_window->showNormal();
        tray = false;
        m_host->onCloseActionChosen(QStringLiteral("minimize"));
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->windowStates() & Qt::WindowMinimized);
        QCOMPARE(m_quits, 0);
    }

    void wronglyTypedStoredChoiceReadsAsNotSet()
    {
        // Edited by hand, or written by another program: loads, and the
        // close button asks instead of throwing into the view.
        m_host.reset();
        // The root goes after the host that was given its providers. The window from init() stays
        // and is handed to the new host by makeHost().
        m_root.reset();
        const QString path = m_home->path() + QStringLiteral("/typed.json");
        const QByteArray content =
            R"({"close_action_set": "yes", "close_action": 3, "theme_mode": ["light"]})";
        {
            // The inner scope closes the file, and so writes it out, before the new AppRoot reads
            // it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        m_root = std::make_unique<AppRoot>(&m_vault, path, m_network.get());
        waitForTask(m_root->load());
        QCOMPARE(m_root->status(), AppRoot::Status::Ready);
        // Each of the three values has the wrong JSON type and falls back on its own: the theme to
        // dark, the action to "minimize", the mark to not set. One bad value must not stop the
        // load.
        QCOMPARE(m_root->themeProvider()->themeMode(), ThemeProvider::ThemeMode::Dark);
        QCOMPARE(m_root->storage()->getCloseAction(), QStringLiteral("minimize"));
        QVERIFY(!m_root->storage()->isCloseActionSet());
        makeHost();
        QSignalSpy asked(m_host.get(), &WindowHost::closeActionDialogRequested);
        m_host->onWindowClose();
        QCOMPARE(asked.count(), 1);
        QVERIFY(m_window->isVisible());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Byte for byte the same: loading the file and asking the user must not write the defaults
        // over what was there.
        QCOMPARE(file.readAll(), content);
    }

    void quitDuringARunEndsAtOnce_data()
    {
        QTest::addColumn<bool>("downloading"); // else scanning a big folder
        QTest::newRow("scanning") << false;
        QTest::newRow("downloading") << true;
    }
    // A run is held in the middle of its work, in the hashing of a huge file or in a download that
    // has stalled, and then the quit entry is triggered. Quitting must not wait for that work, and
    // must leave the user's folder and the stored records as if the run had not begun.
    void quitDuringARunEndsAtOnce()
    {
        QFETCH(bool, downloading);
        const BucketConfig bucket = addLocalServerAccount(*m_root->accountProvider());
        SyncProvider *sync = m_root->syncProvider();
        const QString folder = m_home->path() + QStringLiteral("/data");
        QVERIFY(QDir().mkpath(folder));
        {
            QFile file(folder + QStringLiteral("/big.bin"));
            // For the scanning row the size is cast to qint64 before the shift: 4 << 30 is
            // 4,294,967,296 bytes, past the range of a 32-bit int.
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (downloading)
                file.write("the user's own version");
            else
                QVERIFY(file.resize(qint64(4) << 30)); // holes: gigabytes to hash, nothing to write
        }
        if (downloading) {
            // The object has 1,048,576 bytes and the server stalls after 200,000, so the download
            // cannot finish by itself before the quit.
            m_server.putObject(QStringLiteral("test-bucket"), QStringLiteral("big.bin"),
                               QByteArray(1 << 20, 'r'));
            m_server.stallDownloadAfter(QStringLiteral("big.bin"), 200'000);
        }
        const SyncTask task =
            sync->createNewTask(bucket.accountId, bucket.id, 0, folder, QStringLiteral("big"), {},
                                downloading ? SyncDirection::Download : SyncDirection::Upload);
        waitForTask(sync->addTask(task));
        // Hidden files are listed too, so a partial file is counted even if its name starts with a
        // dot.
        const auto entries = [&folder] {
            return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        };

        sync->startSync(task.id);
        if (downloading) {
            QTRY_COMPARE(entries().size(), 2); // the partial file is being written
        } else {
            QTRY_VERIFY(sync->getProgress(task.id) == QStringLiteral("正在获取本地文件列表..."));
            QTest::qWait(300); // time itself: the hashing gets under way
        }
        // Without this check a run that had already ended would let the test pass without quitting
        // during anything.
        QVERIFY(sync->isSyncing(task.id));

        m_host->initTray();
        // One clock covers the trigger, the quit signal and the destruction of host and root, so a
        // destructor that waits for the run fails the two-second limit too.
        QElapsedTimer clock;
        clock.start();
        m_host->trayIcon()->contextMenu()->actions().last()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, 2000);
        QVERIFY(!m_window->isVisible());
        // What main does next: the holders go, and the process ends.
        m_host.reset();
        m_root.reset();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        // The server is shared by the tests, so the stall must not stay behind for later ones.
        m_server.clearFaults();

        // One entry again: the partial file has to be gone, and big.bin has to be still there.
        QCOMPARE(entries(), QStringList{QStringLiteral("big.bin")});
        if (downloading) {
            QFile file(folder + QStringLiteral("/big.bin"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("the user's own version"));
        }
        // Stored data is whole, and a run cut off by quitting leaves no log.
        StorageService storage(&m_vault, m_home->path() + QStringLiteral("/preferences.json"));
        waitForTask(storage.init());
        QVERIFY(waitForTask(storage.loadSyncLogs()).isEmpty());
        // Read through a fresh StorageService after the root is gone, so this is what was really
        // stored. A task left as syncing would look busy at the next start.
        QCOMPARE(waitForTask(storage.loadSyncTasks()).first().status, SyncStatus::Idle);
    }

    void dialogAnswer_data()
    {
        QTest::addColumn<QString>("answer"); // empty: cancelled
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<int>("quits");
        QTest::newRow("cancel keeps the window") << QString() << true << true << false << 0;
        QTest::newRow("minimize hides") << QStringLiteral("minimize") << true << false << false << 0;
        QTest::newRow("minimize without tray minimises")
            << QStringLiteral("minimize") << false << true << true << 0;
        QTest::newRow("exit quits") << QStringLiteral("exit") << true << false << false << 1;
    }
    // Hands the answer straight to the host, as the dialog would, so the rows cover what follows a
    // choice without showing any dialog.
    void dialogAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, tray);
        QFETCH(bool, visible);
        QFETCH(bool, minimised);
        QFETCH(int, quits);
        m_host->setTrayAvailable(tray);
        m_host->onCloseActionChosen(answer);
        QCOMPARE(m_window->isVisible(), visible);
        QCOMPARE(bool(m_window->windowStates() & Qt::WindowMinimized), minimised);
        QCOMPARE(m_quits, quits);
        // Answering stores nothing; only the remember box does.
        QVERIFY(!m_root->storage()->isCloseActionSet());
    }

    // The program's failed runs reach the desktop's notifications, and a
    // click on one brings the hidden window back for its logs page.
    void failedRunNotifiesAndItsClickOpensTheLogs()
    {
        auto notifier = std::make_unique<RecordingNotifier>();
        // Kept before the move, since the host owns the notifier afterwards. The pointer is good
        // for as long as the host holds that notifier.
        RecordingNotifier *shown = notifier.get();
        m_host->setNotifier(std::move(notifier));
        m_host->initNotifications();
        m_host->initNotifications(); // once is enough: still one per run

        // A bucket the server does not have: the run fails at its listing.
        AccountProvider *accounts = m_root->accountProvider();
        const BucketConfig served = addLocalServerAccount(*accounts);
        const BucketConfig missing =
            accounts->createNewBucketConfig(served.accountId, QStringLiteral("没有的桶"),
                                            QStringLiteral("no-such-bucket"), served.endpoint, served.region);
        waitForTask(accounts->addBucketConfig(missing));
        SyncProvider *sync = m_root->syncProvider();
        QDir().mkpath(m_home->path() + QStringLiteral("/data"));
        const SyncTask task =
            sync->createNewTask(served.accountId, missing.id, 0, m_home->path() + QStringLiteral("/data"),
                                QStringLiteral("失败任务"), QString(), SyncDirection::Upload);
        waitForTask(sync->addTask(task));
        // Unlike startSync(), this is waited for to its end, so the notification can be counted at
        // once.
        waitForTask(sync->runSync(task.id));
        QCOMPARE(shown->shown.size(), 1);
        QCOMPARE(shown->shown[0].title, QStringLiteral("失败任务"));

        m_window->hide();
        QSignalSpy logs(m_host.get(), &WindowHost::logsPageRequested);
        // Sends the signal a click on the notification would send. The host must both ask for the
        // logs page and show the window hidden just above.
        Q_EMIT shown->activated(task.id);
        QCOMPARE(logs.count(), 1);
        QVERIFY(m_window->isVisible());
    }
};

// With the widgets module this macro creates a QApplication, which QMenu and QSystemTrayIcon need.
QTEST_MAIN(TestWindowHost)
#include "tst_windowhost.moc"
