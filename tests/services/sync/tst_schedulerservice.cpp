// The periodic timers of the tasks, with real QTimers on the event loop. The
// minute is shortened where ticks have to arrive; no test asserts an upper
// bound on time, only that nothing comes too early or after a cancel.

#include "services/sync/schedulerservice.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

SyncTask task(const QString &id, bool enabled, int intervalMinutes)
{
    SyncTask t;
    t.id = id;
    t.name = id;
    t.isEnabled = enabled;
    t.intervalMinutes = intervalMinutes;
    t.createdAt = LocalDateTime::now();
    return t;
}

const QString kA = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString kB = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
const QString kC = QStringLiteral("cccccccc-0000-4000-8000-000000000003");

} // namespace

class TestSchedulerService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyEnabledPeriodicTasksHaveATimer_data();
    void onlyEnabledPeriodicTasksHaveATimer();
    void ticksHandTheTaskIdToTheTrigger();
    void secondScheduleRestartsTheCountdown();
    void cancelTaskStopsTicksAtOnce();
    void reloadAllReplacesEveryTimer();
};

void TestSchedulerService::onlyEnabledPeriodicTasksHaveATimer_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("intervalMinutes");
    QTest::addColumn<bool>("hasTimer");
    QTest::newRow("enabled, every 5 minutes") << true << 5 << true;
    QTest::newRow("disabled") << false << 5 << false;
    QTest::newRow("manual only") << true << 0 << false;
    QTest::newRow("negative interval") << true << -3 << false;
}

void TestSchedulerService::onlyEnabledPeriodicTasksHaveATimer()
{
    QFETCH(bool, enabled);
    QFETCH(int, intervalMinutes);
    QFETCH(bool, hasTimer);

    SchedulerService scheduler; // the real minute
    scheduler.scheduleTask(task(kA, true, 1));
    QCOMPARE(scheduler.scheduledTaskIds(), QStringList({kA}));

    // A change of the task replaces its timer, or removes it.
    scheduler.scheduleTask(task(kA, enabled, intervalMinutes));
    QCOMPARE(scheduler.scheduledTaskIds(), hasTimer ? QStringList({kA}) : QStringList());
    QCOMPARE(scheduler.intervalMs(kA), hasTimer ? intervalMinutes * 60'000 : -1);
}

void TestSchedulerService::ticksHandTheTaskIdToTheTrigger()
{
    SchedulerService scheduler(30);
    QStringList ticks;
    scheduler.setOnTrigger([&](QString id) { ticks.append(id); });
    scheduler.scheduleTask(task(kA, true, 1));
    scheduler.scheduleTask(task(kB, false, 1));

    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 10'000);
    QCOMPARE(ticks, QStringList(ticks.size(), kA));
    QCOMPARE(scheduler.scheduledTaskIds(), QStringList({kA}));

    // Without a trigger a tick does nothing: three ticks' time.
    scheduler.setOnTrigger({});
    QTest::qWait(100);
}

void TestSchedulerService::secondScheduleRestartsTheCountdown()
{
    // With a short minute: no tick comes before a full period after the
    // second call, though the first call's period has long run out.
    const int minuteMs = 200;
    SchedulerService scheduler(minuteMs);
    QList<qint64> ticksAt;
    QElapsedTimer sinceSecondCall;
    scheduler.setOnTrigger([&](QString) { ticksAt.append(sinceSecondCall.elapsed()); });
    scheduler.scheduleTask(task(kA, true, 1));
    QTest::qWait(150); // time itself: most of the first period runs out
    ticksAt.clear();   // a loaded machine may have been slow enough for a tick
    sinceSecondCall.start();
    scheduler.scheduleTask(task(kA, true, 1));
    QTRY_VERIFY_WITH_TIMEOUT(ticksAt.size() >= 3, 10'000);
    // Ticks count from the second call: the first comes no sooner than one
    // period after it (less the 5 % a coarse timer may fire early). A
    // leftover first timer would have ticked about 50 ms after the call, and
    // would then put a tick between every two of the new timer's, so no two
    // ticks may come closer than half a period. (A coarse timer may run a
    // little late and catch up, so the k-th tick is not held to k periods.)
    QVERIFY2(ticksAt.first() >= minuteMs * 95 / 100,
             qPrintable(QStringLiteral("first tick at %1 ms").arg(ticksAt.first())));
    for (qsizetype k = 1; k < ticksAt.size(); ++k)
        QVERIFY2(ticksAt.at(k) - ticksAt.at(k - 1) >= minuteMs / 2,
                 qPrintable(QStringLiteral("ticks %1 and %2 at %3 and %4 ms")
                                .arg(k)
                                .arg(k + 1)
                                .arg(ticksAt.at(k - 1))
                                .arg(ticksAt.at(k))));
}

void TestSchedulerService::cancelTaskStopsTicksAtOnce()
{
    SchedulerService scheduler(30);
    QStringList ticks;
    scheduler.setOnTrigger([&](QString id) {
        ticks.append(id);
        // A trigger may cancel the very timer that called it.
        if (id == kC)
            scheduler.cancelTask(kC);
    });
    scheduler.scheduleTask(task(kA, true, 1));
    scheduler.scheduleTask(task(kB, true, 1));
    scheduler.scheduleTask(task(kC, true, 1));
    QTRY_VERIFY_WITH_TIMEOUT(ticks.contains(kA) && ticks.contains(kC), 10'000);

    scheduler.cancelTask(kA);
    QCOMPARE(scheduler.scheduledTaskIds(), QStringList({kB}));
    const qsizetype ticksOfA = ticks.count(kA);
    const qsizetype ticksOfB = ticks.count(kB);
    // B keeps ticking, so the loop ran long enough for A to have ticked too.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count(kB) >= ticksOfB + 3, 10'000);
    QCOMPARE(ticks.count(kA), ticksOfA);
    QCOMPARE(ticks.count(kC), 1);

    scheduler.cancelTask(kB);
    scheduler.cancelTask(kB); // a task without a timer: nothing happens
    QVERIFY(scheduler.scheduledTaskIds().isEmpty());
}

void TestSchedulerService::reloadAllReplacesEveryTimer()
{
    SchedulerService scheduler(20);
    QStringList ticks;
    scheduler.setOnTrigger([&](QString id) { ticks.append(id); });
    scheduler.scheduleTask(task(kA, true, 1));

    scheduler.reloadAll({task(kA, false, 1), task(kB, true, 2), task(kC, true, 3)});
    QCOMPARE(scheduler.scheduledTaskIds(), QStringList({kB, kC}));
    QCOMPARE(scheduler.intervalMs(kB), 40);
    QCOMPARE(scheduler.intervalMs(kC), 60);

    scheduler.reloadAll({});
    QVERIFY(scheduler.scheduledTaskIds().isEmpty());
    ticks.clear();
    QTest::qWait(200); // time itself: several periods pass without a tick
    QVERIFY(ticks.isEmpty());
}

QTEST_GUILESS_MAIN(TestSchedulerService)
#include "tst_schedulerservice.moc"
