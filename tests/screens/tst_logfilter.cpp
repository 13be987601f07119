// The logs page's filter over a real log model: levels, tasks under their
// oldest names, a choice whose task has gone, and how durations read.
#include "logs/logfiltermodel.h"
#include "logs/loglabels.h"
#include "models/syncenums.h"
#include "providers/loglistmodel.h"

#include <QAbstractItemModelTester>
#include <QTest>

namespace {

// The counter lives as long as the process, so ids and messages stay distinct across all calls:
// "log-1" with "m1", then "log-2" with "m2".
SyncLog makeLog(const QString &taskId, const QString &taskName, LogLevel level)
{
    static int n = 0;
    SyncLog log;
    log.id = QStringLiteral("log-%1").arg(++n);
    log.taskId = taskId;
    log.taskName = taskName;
    log.level = level;
    log.message = QStringLiteral("m%1").arg(n);
    log.timestamp = LocalDateTime::now();
    return log;
}

// Gives the texts of the task drop-down in their order. The entry for all tasks is among them, at
// index 0.
QStringList taskTexts(const LogFilterModel &model)
{
    QStringList out;
    for (const QVariant &v : model.tasks())
        out << v.toMap().value(QStringLiteral("text")).toString();
    return out;
}

} // namespace

// Runs the filter over a LogListModel filled by hand, so that changes to the logs reach it through
// the model's own signals, and checks duration texts separately through a static function.
class TestLogFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One filter goes through a chain of steps, each building on the level and task left by the
    // one before. A step added in the middle changes the counts expected after it.
    void levelsAndTasks()
    {
        LogListModel logs;
        // Newest first, as the holder keeps them: task a was renamed later.
        logs.setLogs({makeLog(QStringLiteral("b"), QStringLiteral("乙"), LogLevel::Error),
                      makeLog(QStringLiteral("a"), QStringLiteral("甲新名"), LogLevel::Success),
                      makeLog(QStringLiteral("b"), QStringLiteral("乙"), LogLevel::Success),
                      makeLog(QStringLiteral("a"), QStringLiteral("甲"), LogLevel::Error)});
        LogFilterModel filter;
        // Attached before the source model is set, so the tester also sees the filter fill up.
        QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
        filter.setSourceModel(&logs);
        QCOMPARE(filter.count(), 4);
        // Tasks come in the order of their newest log, so b is ahead of a. Their names come from
        // the oldest log: a appears as 甲, although its newer log says 甲新名.
        QCOMPARE(taskTexts(filter),
                 QStringList({QStringLiteral("全部任务"), QStringLiteral("乙"), QStringLiteral("甲")}));

        filter.tapLevel(int(LogLevel::Error));
        QCOMPARE(filter.count(), 2);
        filter.tapLevel(int(LogLevel::Error)); // the same chip again: every level
        // -1 stands for no level filter, which brings all four logs back.
        QCOMPARE(filter.level(), -1);
        QCOMPARE(filter.count(), 4);
        filter.tapLevel(int(LogLevel::Warning));
        QCOMPARE(filter.count(), 0);
        filter.tapLevel(int(LogLevel::Success));
        // Index 2 is task a, after the entry for all tasks and task b. Level and task apply
        // together, which leaves a's single success.
        filter.chooseTask(2);
        QCOMPARE(filter.taskId(), QStringLiteral("a"));
        QCOMPARE(filter.taskIndex(), 2);
        QCOMPARE(filter.count(), 1);
        // The row keeps the name its log was written with; the oldest name is used in the
        // drop-down, not here.
        QCOMPARE(filter.index(0, 0).data(LogListModel::TaskNameRole).toString(), QStringLiteral("甲新名"));

        // A new log shows at once when it passes the filters.
        logs.prepend(makeLog(QStringLiteral("a"), QStringLiteral("甲新名"), LogLevel::Success));
        QCOMPARE(filter.count(), 2);

        // The task's logs gone: its choice goes with them.
        logs.removeTask(QStringLiteral("a"));
        QCOMPARE(filter.taskId(), QString());
        // The level filter outlives the task choice: b has two logs left, but just its success
        // passes.
        QCOMPARE(filter.count(), 1);
        QCOMPARE(taskTexts(filter), QStringList({QStringLiteral("全部任务"), QStringLiteral("乙")}));
        logs.clear();
        QCOMPARE(filter.count(), 0);
        QCOMPARE(taskTexts(filter), QStringList{QStringLiteral("全部任务")});
    }

    // Parts are cut and never rounded up: 59.9 s reads 59s. From an hour on the seconds are
    // dropped, so 3725 s, which is 1 h 2 min 5 s, reads 1h2m. An invalid value gives an empty
    // text.
    void durations_data()
    {
        QTest::addColumn<QVariant>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QVariant() << "";
        QTest::newRow("42 s") << QVariant(42'000) << "42s";
        QTest::newRow("59.9 s") << QVariant(59'900) << "59s";
        QTest::newRow("60 s") << QVariant(60'000) << "1m0s";
        QTest::newRow("125 s") << QVariant(125'000) << "2m5s";
        QTest::newRow("3725 s") << QVariant(3'725'000) << "1h2m";
        QTest::newRow("3900 s") << QVariant(3'900'000) << "1h5m";
    }
    void durations()
    {
        QFETCH(QVariant, ms);
        QFETCH(QString, text);
        QCOMPARE(LogLabels::duration(ms), text);
    }
};

QTEST_GUILESS_MAIN(TestLogFilter)
#include "tst_logfilter.moc"
