// The words and dates the pages share.
#include "labels.h"
#include "models/syncenums.h"

#include <QTest>
#include <QTimeZone>

// Holds fixed expected texts, so a changed wording fails here before it shows on a page.
class TestLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An interval of zero or below gives the text for manual runs alone; a positive one is put in
    // as plain minutes, so 1440 stays 1440 and does not turn into a day.
    void directionsAndIntervals()
    {
        QCOMPARE(Labels::direction(int(SyncDirection::Upload)), QStringLiteral("上传（本地→OSS）"));
        QCOMPARE(Labels::direction(int(SyncDirection::Download)), QStringLiteral("下载（OSS→本地）"));
        QCOMPARE(Labels::direction(int(SyncDirection::Bidirectional)), QStringLiteral("双向同步"));
        QCOMPARE(Labels::interval(0), QStringLiteral("仅手动"));
        QCOMPARE(Labels::interval(-5), QStringLiteral("仅手动"));
        QCOMPARE(Labels::interval(60), QStringLiteral("每 60 分钟"));
        QCOMPARE(Labels::interval(1440), QStringLiteral("每 1440 分钟"));
    }

    void datesInLocalTime()
    {
        // Built without a zone, this is local time, so the expected texts hold wherever the test
        // runs.
        const QDateTime local(QDate(2024, 3, 5), QTime(14, 7, 9));
        QCOMPARE(Labels::dateTime(local, QStringLiteral("yyyy-MM-dd HH:mm")),
                 QStringLiteral("2024-03-05 14:07"));
        QCOMPARE(Labels::dateTime(local, QStringLiteral("MM-dd HH:mm")), QStringLiteral("03-05 14:07"));
        QCOMPARE(Labels::dateTime(local, QStringLiteral("MM-dd HH:mm:ss")), QStringLiteral("03-05 14:07:09"));
        // The same instant held in UTC must be turned back into local time before it is formatted.
        QCOMPARE(Labels::dateTime(local.toUTC(), QStringLiteral("HH:mm")), QStringLiteral("14:07"));
        // An invalid date, an empty variant and unreadable text give an empty string, not an
        // error.
        QCOMPARE(Labels::dateTime(QDateTime(), QStringLiteral("HH:mm")), QString());
        QCOMPARE(Labels::dateTime(QVariant(), QStringLiteral("HH:mm")), QString());
        QCOMPARE(Labels::dateTime(QStringLiteral("not a time"), QStringLiteral("HH:mm")), QString());
    }
};

QTEST_GUILESS_MAIN(TestLabels)
#include "tst_labels.moc"
