// Start-up through the same steps as the program: window options, loading
// of the shared objects, and the failure page when the stored data is
// damaged (which must then be left exactly as it was).
#include "approot.h"
#include "memoryvault.h"
#include "providers/accountprovider.h"
#include "providers/syncprovider.h"
#include "services/storage/preferencestore.h"
#include "services/sync/schedulerservice.h"
#include "startup.h"
#include "taskwait.h"
#include "testhome.h"
#include "utils/ids.h"
#include "windowhost.h"
#include "windowoptions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// Items of the view tree by objectName: the views' QObject parents need
// not follow the visual tree (a stack view's pages), so walk the latter.
static QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    // Ends the search for a window that has no content item yet, so callers can ask at any time.
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    // Depth first, parents before children, and the first match wins. Hidden items are searched
    // too, which lets a test find the main view in a window that is not shown.
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    // Not finding an item is an ordinary answer: the tests use it both to wait for a view and to
    // prove that one is absent.
    return nullptr;
}
static QQuickItem *findItem(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem(), name);
}

// Each test writes the preferences it needs into a fresh home, constructs a Startup on them, calls
// start() and then waits, because the window comes back before loading has ended. Startup gets the
// vault and the path from outside, so the user's own secrets and settings are not involved.
class TestStartup : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    MemoryVault m_vault;

    // Worked out from the current home at each call, so it is valid between init() and cleanup()
    // and differs from test to test.
    QString prefsPath() const { return m_home->path() + QStringLiteral("/prefs/preferences.json"); }

private Q_SLOTS:
    // Once for the whole class, after QTEST_MAIN has made the application object and before the
    // first Startup exists.
    void initTestCase() { Startup::prepareApplication(); }
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    void windowOpensWithItsOptionsAndContent()
    {
        // No preferences file exists at this point, so this is the very first start of a new user.
        Startup startup(&m_vault, prefsPath());
        QQuickWindow *window = startup.start();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->title(), QStringLiteral("Kelvane"));
        QCOMPARE(window->size(), QSize(1280, 720));
        QCOMPARE(window->minimumSize(), QSize(900, 600));
        QCOMPARE(window->windowStates(), Qt::WindowNoState);
        // start() returns the window while loading may still be going on, so the status and the
        // views are waited for, while the window's own options can be compared at once.
        QTRY_COMPARE(startup.root()->status(), AppRoot::Status::Ready);
        QTRY_VERIFY(findItem(window, QStringLiteral("mainShell")));
        QVERIFY(findItem(window, QStringLiteral("sideNav")));
        QVERIFY(!findItem(window, QStringLiteral("startupFailurePage")));
        // Nothing stored yet: the dark look, nothing written by starting.
        QVERIFY(startup.root()->themeProvider()->isDark());
        // Checked last, when loading is done and the views are up, so a default written by either
        // of them would show.
        QVERIFY(!QFile::exists(prefsPath()));
    }

    // A full profile loads whole before the first view: 50 tasks, 500 logs,
    // and the timers of the enabled periodic tasks already running.
    void storedDataIsLoadedBeforeTheViews()
    {
        const QString accountId = newRecordId();
        const QString bucketId = newRecordId();
        QStringList tasks, logs;
        QStringList periodic;
        for (int i = 0; i < 50; ++i) {
            SyncTask t;
            t.id = newRecordId();
            t.name = QStringLiteral("任务 %1").arg(i);
            t.accountId = accountId;
            t.bucketConfigId = bucketId;
            t.localPath = m_home->path() + QStringLiteral("/data/%1").arg(i);
            // Every third task has an interval and every second one is enabled. Both hold for
            // multiples of six, 0, 6, 12 up to 48, so nine of the 50 tasks should get a timer.
            t.intervalMinutes = i % 3 == 0 ? 5 : 0;
            t.isEnabled = i % 2 == 0;
            // Task 7 is stored as if the program had ended in the middle of its run. It is odd and
            // no multiple of three, so it is disabled and has no timer that could start it during
            // the test.
            t.status = i == 7 ? SyncStatus::Syncing : SyncStatus::Success;
            t.createdAt = LocalDateTime::now();
            if (t.isEnabled && t.intervalMinutes > 0)
                periodic << t.id;
            tasks << t.toJsonString();
        }
        for (int i = 0; i < 500; ++i) {
            SyncLog l;
            l.id = newRecordId();
            // Matches none of the tasks; the logs are expected back all the same, 500 of them.
            l.taskId = accountId;
            l.taskName = QStringLiteral("任务");
            l.timestamp = LocalDateTime::now();
            l.level = LogLevel::Success;
            l.message = QStringLiteral("同步成功: 上传 %1, 下载 0, 跳过 0").arg(i);
            logs << l.toJsonString();
        }
        {
            // The store lives in this block so that it is gone, with its writes waited for, before
            // Startup opens the same file.
            PreferenceStore prefs(prefsPath());
            waitForTask(prefs.setStringList(
                QStringLiteral("accounts"),
                {AccountModel{
                    accountId, QStringLiteral("账户"), QStringLiteral("LTAI"), {}, LocalDateTime::now()}
                     .toJsonString()}));
            waitForTask(prefs.setStringList(QStringLiteral("sync_tasks"), tasks));
            waitForTask(prefs.setStringList(QStringLiteral("sync_logs"), logs));
        }
        m_vault.entries.insert(QStringLiteral("aks_") + accountId, QStringLiteral("secret"));

        Startup startup(&m_vault, prefsPath());
        // No real count is negative, so if the status never became ready, the comparisons below
        // fail instead of passing on a zero.
        int timersWhenReady = -1;
        int tasksWhenReady = -1;
        // Connected before start(), so the change cannot be missed. The counts are taken at the
        // moment of the change itself; taken later, they could not tell data loaded in time from
        // data that arrived after the views.
        connect(startup.root(), &AppRoot::statusChanged, this, [&] {
            if (startup.root()->status() != AppRoot::Status::Ready)
                return;
            timersWhenReady = int(startup.root()->syncProvider()->scheduler()->scheduledTaskIds().size());
            tasksWhenReady = int(startup.root()->syncProvider()->tasks().size());
        });
        QQuickWindow *window = startup.start();
        QVERIFY(window);
        QTRY_VERIFY(findItem(window, QStringLiteral("mainShell")));
        QCOMPARE(tasksWhenReady, 50);
        QCOMPARE(timersWhenReady, int(periodic.size()));
        QCOMPARE(startup.root()->syncProvider()->logs().size(), 500);
        QCOMPARE(startup.root()->accountProvider()->accounts().value(0).accessKeySecret,
                 QStringLiteral("secret"));
        // A task stored mid-run comes back idle, never spinning for good.
        QCOMPARE(startup.root()->syncProvider()->tasks()[7].status, SyncStatus::Idle);
        // The first periodic task is task 0, with five minutes stored; the timer runs in
        // milliseconds, so 300,000.
        QCOMPARE(startup.root()->syncProvider()->scheduler()->intervalMs(periodic.first()), 5 * 60'000);
    }

    // Three depths of damage: text that breaks off, valid JSON whose top level is a list, and a
    // proper object in which one known key holds a number instead of a list.
    void damagedPreferencesShowFailureAndStayUntouched_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{ \"theme_mode\": \"light\", ");
        QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
        QTest::newRow("task list of another type") << QByteArray("{\"sync_tasks\": 5}");
    }
    void damagedPreferencesShowFailureAndStayUntouched()
    {
        QFETCH(QByteArray, content);
        // Opening a file for writing does not create its folder, and the home is new.
        QDir().mkpath(QFileInfo(prefsPath()).absolutePath());
        {
            // The block closes the file, so its content and its time are final before the time is
            // noted.
            QFile file(prefsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Noted before the start, for the comparison at the end.
        const QDateTime modified = QFileInfo(prefsPath()).lastModified();

        Startup startup(&m_vault, prefsPath());
        QQuickWindow *window = startup.start();
        QVERIFY(window);
        // Damage is no reason to give up the window: start() still returns one, and the failure
        // shows up later as the status and as a page in it.
        QTRY_COMPARE(startup.root()->status(), AppRoot::Status::Failed);
        QVERIFY(!startup.root()->errorText().isEmpty());
        QTRY_VERIFY(findItem(window, QStringLiteral("startupFailurePage")));
        QVERIFY(!findItem(window, QStringLiteral("mainShell")));
        QVERIFY(window->isVisible());

        QFile file(prefsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        // Equal content would not reveal a file that was rewritten with the same bytes; the time
        // does.
        QCOMPARE(QFileInfo(prefsPath()).lastModified(), modified);
    }

    void closingBeforeContentEndsTheProgram()
    {
        // Damaged data is the means here, not the subject: it keeps the program on the failure
        // page, so the main view with its own handling of a close never appears.
        QFile damaged(prefsPath());
        QDir().mkpath(QFileInfo(prefsPath()).absolutePath());
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("not json");
        damaged.close();
        Startup startup(&m_vault, prefsPath());
        int quits = 0;
        connect(startup.root(), &AppRoot::quitRequested, this, [&] { ++quits; });
        QQuickWindow *window = startup.start();
        QTRY_COMPARE(startup.root()->status(), AppRoot::Status::Failed);
        // The count is compared right after the call, with no waiting, so the request to quit has
        // to come during close() itself, and once.
        window->close();
        QCOMPARE(quits, 1);
    }

    void startModeFromTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("inTray");
        QTest::newRow("by hand") << QStringList{QStringLiteral("kelvane")} << false;
        QTest::newRow("at log-in") << QStringList{QStringLiteral("kelvane"), QStringLiteral("--autostart")}
                                   << true;
        // The option counts wherever it stands among the arguments.
        QTest::newRow("among others") << QStringList{QStringLiteral("kelvane"), QStringLiteral("--verbose"),
                                                     QStringLiteral("--autostart")}
                                      << true;
        // The argument must match as a whole; starting with the same letters is not enough.
        QTest::newRow("a longer word")
            << QStringList{QStringLiteral("kelvane"), QStringLiteral("--autostarted")} << false;
        // The first entry is the program's own name and not an option, even if it reads like one.
        QTest::newRow("program so named") << QStringList{QStringLiteral("--autostart")} << false;
    }
    void startModeFromTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, inTray);
        QCOMPARE(Startup::startModeOf(arguments) == Startup::StartMode::InTray, inTray);
    }

    // Started at log-in, the program loads and runs its timers with the
    // window out of the way: hidden where a tray can bring it back,
    // minimised on the task bar where none can. The tray's "show" brings it
    // up in its normal state.
    void startedAtLoginStaysOutOfTheWay_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("with a tray") << true;
        QTest::newRow("without a tray") << false;
    }
    void startedAtLoginStaysOutOfTheWay()
    {
        QFETCH(bool, tray);
        // One enabled task with an interval, so that a running timer can prove that the program
        // works although its window is out of the way.
        SyncTask task;
        task.id = newRecordId();
        task.name = QStringLiteral("定时任务");
        task.accountId = newRecordId();
        task.bucketConfigId = newRecordId();
        task.localPath = m_home->path() + QStringLiteral("/data");
        task.intervalMinutes = 5;
        task.isEnabled = true;
        task.createdAt = LocalDateTime::now();
        {
            PreferenceStore prefs(prefsPath());
            waitForTask(prefs.setStringList(QStringLiteral("sync_tasks"), {task.toJsonString()}));
        }

        Startup startup(&m_vault, prefsPath());
        // Has to be known before start(), which decides by it between hiding and minimising the
        // window.
        startup.setTrayAvailable(tray);
        QQuickWindow *window = startup.start(Startup::StartMode::InTray);
        QVERIFY(window);
        // The views are loaded even into a window that is not shown; findItem() does not ask for
        // visibility.
        QTRY_VERIFY(findItem(window, QStringLiteral("mainShell")));
        QCOMPARE(startup.root()->syncProvider()->scheduler()->scheduledTaskIds(), QStringList{task.id});
        // A minimised window still counts as visible in Qt. With a tray the window is therefore
        // neither visible nor minimised, without one it is both, and each line expects the
        // opposite of tray.
        QCOMPARE(window->isVisible(), !tray);
        QCOMPARE(bool(window->windowStates() & Qt::WindowMinimized), !tray);
        QCOMPARE(window->size(), QSize(1280, 720));
        QCOMPARE(window->minimumSize(), QSize(900, 600));
        QCOMPARE(window->title(), QStringLiteral("Kelvane"));

        QQuickItem *shell = findItem(window, QStringLiteral("appWithTray"));
        QVERIFY(shell);
        // The host reaches QML as a plain QObject property, so it is cast back; a null result
        // means that the property is missing or holds something else.
        auto *host = qobject_cast<WindowHost *>(shell->property("host").value<QObject *>());
        QVERIFY(host);
        // Stands in for the click on the tray menu. It is tried without a tray too, where it has
        // to bring back a minimised window rather than a hidden one.
        host->onTrayMenuItemClick(QStringLiteral("show"));
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->windowStates(), Qt::WindowNoState);
    }

    void windowLeftInAnotherStateComesUpNormal_data()
    {
        QTest::addColumn<Qt::WindowStates>("initial");
        QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized);
        QTest::newRow("maximised") << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("full screen") << Qt::WindowStates(Qt::WindowFullScreen);
    }
    void windowLeftInAnotherStateComesUpNormal()
    {
        QFETCH(Qt::WindowStates, initial);
        QWindow window;
        // Smaller than the minimum size, so the size compared below cannot be left over from here.
        window.resize(400, 300);
        window.setWindowStates(initial);
        // Shown in the odd state first: the options must also correct a window that is already on
        // the screen, not just one about to appear.
        window.show();
        WindowOptions::applyAndShow(&window);
        QCOMPARE(window.windowStates(), Qt::WindowNoState);
        QCOMPARE(window.size(), QSize(1280, 720));
        QCOMPARE(window.minimumSize(), QSize(900, 600));
        QVERIFY(window.isVisible());
    }
};

// These tests open real windows, so unlike a test of plain logic they need the full GUI
// application.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
