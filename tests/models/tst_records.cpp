/*
 * Checks that accounts, bucket configurations, sync tasks and sync logs survive being written as
 * JSON text and read back, and that text which does not fit is refused with a KelvaneError. Most
 * tests start from a sample record, turn it into a JSON object, change single keys through
 * withKey() and decode the result. The exact key order and text are compared as well as the
 * values, because stored files must be written again unchanged. Fields unknown to the records,
 * absent fields and nulls each have tests of their own. The tests share no state, so they can run
 * in any order.
 */
#include "models/accountmodel.h"
#include "models/bucketconfig.h"
#include "models/synclog.h"
#include "models/synctask.h"
#include "utils/error.h"
#include "utils/ids.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Milliseconds go into the QTime and the microseconds beyond them are passed separately, since
// QTime stops at milliseconds: ms 7 and us 5 together mean .007005 seconds.
LocalDateTime at(int y, int mo, int d, int h, int mi, int s, int ms, int us = 0)
{
    return LocalDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime), us);
}

// Leaves status, lastSyncAt, lastError and excludePatterns at their defaults; the tests rely on
// the nulls and the missing key this gives in the JSON. The ids are new at each call, so two
// samples are not equal, and a test that compares texts must keep one sample.
SyncTask sampleTask()
{
    SyncTask t;
    t.id = newRecordId();
    t.name = QStringLiteral("照片备份");
    t.accountId = newRecordId();
    t.bucketConfigId = newRecordId();
    t.localPath = QStringLiteral("/home/u/照片");
    t.remotePath = QStringLiteral("backup/");
    t.syncDirection = SyncDirection::Bidirectional;
    t.intervalMinutes = 5;
    t.isEnabled = true;
    t.createdAt = at(2024, 3, 5, 8, 9, 10, 123);
    return t;
}

SyncLog sampleLog()
{
    SyncLog l;
    l.id = newRecordId();
    l.taskId = newRecordId();
    l.taskName = QStringLiteral("任务");
    l.timestamp = at(2024, 12, 31, 23, 59, 59, 999, 1);
    l.level = LogLevel::Success;
    // The line break, the quotes and the Chinese text make the round trip depend on correct
    // escaping.
    l.message = QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 2\n第二行 \"quoted\"");
    l.filesUploaded = 1;
    l.filesSkipped = 2;
    // Deliberately not a whole number of milliseconds, so that the cut made on storing can be
    // seen.
    l.duration = 2900us;
    return l;
}

// Works on its own copy, so one base object can serve many rows. An undefined value removes the
// key, while a null value is stored as null; the tests need both, as absent and null are different
// texts.
QJsonObject withKey(QJsonObject o, const QString &key, const QJsonValue &v)
{
    if (v.isUndefined())
        o.remove(key);
    else
        o.insert(key, v);
    return o;
}
} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void uuidsAreVersion4LowerCase()
    {
        // The 4 that opens the third group is the UUID version, and one of 8, 9, a or b in the
        // fourth is its variant. Capitals do not match.
        static const QRegularExpression re(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = newRecordId();
            QVERIFY2(re.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // A set drops duplicates, so any repeated id would make the size less than 200.
        QCOMPARE(seen.size(), 200);
    }

    void dateTimeText_data()
    {
        QTest::addColumn<LocalDateTime>("value");
        QTest::addColumn<QString>("text");
        // A whole second is still written with three decimals. Six appear only when there are
        // microseconds, as in .007005 for 7 ms and 5 µs.
        QTest::newRow("whole second")
            << at(2024, 3, 5, 8, 9, 10, 0) << QStringLiteral("2024-03-05T08:09:10.000");
        QTest::newRow("milliseconds")
            << at(2024, 3, 5, 8, 9, 10, 7) << QStringLiteral("2024-03-05T08:09:10.007");
        QTest::newRow("microseconds")
            << at(2024, 3, 5, 8, 9, 10, 7, 5) << QStringLiteral("2024-03-05T08:09:10.007005");
        QTest::newRow("end of year") << at(1999, 12, 31, 23, 59, 59, 999, 999)
                                     << QStringLiteral("1999-12-31T23:59:59.999999");
    }
    // Each row is checked in both directions, so the text must be exact and must also lose
    // nothing.
    void dateTimeText()
    {
        QFETCH(LocalDateTime, value);
        QFETCH(QString, text);
        QCOMPARE(value.toIsoText(), text);
        QCOMPARE(LocalDateTime::fromIsoText(text), value);
    }

    void dateTimeReadsOtherIsoForms()
    {
        QCOMPARE(LocalDateTime::fromIsoText(QStringLiteral("2024-03-05T08:09:10")),
                 at(2024, 3, 5, 8, 9, 10, 0));
        // A space in place of the T is accepted, and the fraction is read as a decimal: .5 is 500
        // milliseconds, not 5.
        QCOMPARE(LocalDateTime::fromIsoText(QStringLiteral("2024-03-05 08:09:10.5")),
                 at(2024, 3, 5, 8, 9, 10, 500));
        const QDateTime utc(QDate(2024, 3, 5), QTime(8, 9, 10), Qt::UTC);
        // QDateTime compares moments, so this holds in whatever time zone the test runs.
        QCOMPARE(LocalDateTime::fromIsoText(QStringLiteral("2024-03-05T08:09:10.000Z")).dateTime(), utc);
        const LocalDateTime now = LocalDateTime::now();
        // The current time usually has microseconds, which must come through the text as well.
        QCOMPARE(LocalDateTime::fromIsoText(now.toIsoText()), now);
        QCOMPARE(now.dateTime().timeSpec(), Qt::LocalTime);
    }

    // The secret must not reach the JSON at all, so an account read back has an empty one and has
    // to get it from elsewhere.
    void accountRoundTripDropsSecret()
    {
        AccountModel a{newRecordId(), QStringLiteral("主账户"), QStringLiteral("LTAIexample"),
                       QStringLiteral("s3cret"), at(2024, 1, 2, 3, 4, 5, 6)};
        const QString text = a.toJsonString();
        QVERIFY(!text.contains(QStringLiteral("s3cret")));
        // The order of the keys matters here. A plain QJsonObject would give them sorted, with
        // accessKeyId first.
        QCOMPARE(a.toJson().keys(), QStringList({"id", "name", "accessKeyId", "createdAt"}));
        // Fixes the whole text: no spaces between the parts, and Chinese characters written as
        // they are, not as escapes.
        QCOMPARE(text, QStringLiteral("{\"id\":\"%1\",\"name\":\"主账户\",\"accessKeyId\":\"LTAIexample\","
                                      "\"createdAt\":\"2024-01-02T03:04:05.006\"}")
                           .arg(a.id));
        const AccountModel b = AccountModel::fromJsonString(text);
        QCOMPARE(b.id, a.id);
        QCOMPARE(b.name, a.name);
        QCOMPARE(b.accessKeyId, a.accessKeyId);
        QCOMPARE(b.createdAt, a.createdAt);
        QCOMPARE(b.accessKeySecret, QString());
    }

    void accountCopyWithKeepsIdentity()
    {
        AccountModel a{newRecordId(), QStringLiteral("a"), QStringLiteral("id"), QStringLiteral("s"),
                       LocalDateTime::now()};
        // The three values are given by position and all of them replace the old ones: an empty
        // secret clears "s". This differs from SyncTask::copyWith(), where a field left out stays.
        const AccountModel b = a.copyWith(QStringLiteral("b"), QStringLiteral("id2"), QString());
        QCOMPARE(b.id, a.id);
        QCOMPARE(b.createdAt, a.createdAt);
        QCOMPARE(b.name, QStringLiteral("b"));
        QCOMPARE(b.accessKeyId, QStringLiteral("id2"));
        QCOMPARE(b.accessKeySecret, QString());
    }

    void bucketConfigRoundTrip()
    {
        // The creation time has 42 microseconds and no milliseconds, so its text ends in .000042
        // and the zeros before the 42 must survive.
        BucketConfig c{newRecordId(),
                       newRecordId(),
                       QStringLiteral("主桶"),
                       QStringLiteral("my-bucket"),
                       QStringLiteral("oss-cn-hangzhou.aliyuncs.com"),
                       QStringLiteral("cn-hangzhou"),
                       at(2024, 6, 1, 0, 0, 0, 0, 42)};
        QCOMPARE(c.toJson().keys(),
                 QStringList({"id", "accountId", "name", "bucketName", "endpoint", "region", "createdAt"}));
        const BucketConfig d = BucketConfig::fromJsonString(c.toJsonString());
        // Comparing the two texts covers each stored field at once; the checks that follow name
        // the ones that could go wrong unseen.
        QCOMPARE(d.toJsonString(), c.toJsonString());
        QCOMPARE(d.createdAt, c.createdAt);
        QCOMPARE(d.customDomain, QString());

        // A bucket's own domain is stored only when there is one.
        c.customDomain = QStringLiteral("oss.example.com");
        QCOMPARE(c.toJson().keys(), QStringList({"id", "accountId", "name", "bucketName", "endpoint",
                                                 "region", "createdAt", "customDomain"}));
        const BucketConfig e = BucketConfig::fromJsonString(c.toJsonString());
        QCOMPARE(e.customDomain, QStringLiteral("oss.example.com"));
        QCOMPARE(e.toJsonString(), c.toJsonString());
    }

    void taskRoundTripAndNulls()
    {
        SyncTask t = sampleTask();
        QCOMPARE(t.toJson().keys(),
                 QStringList({"id", "name", "accountId", "bucketConfigId", "localPath", "remotePath",
                              "syncDirection", "intervalMinutes", "isEnabled", "lastSyncAt", "status",
                              "lastError", "createdAt"}));
        const QString text = t.toJsonString();
        QVERIFY(text.contains(QStringLiteral("\"lastSyncAt\":null")));
        QVERIFY(text.contains(QStringLiteral("\"lastError\":null")));
        QVERIFY(text.contains(QStringLiteral("\"syncDirection\":\"bidirectional\"")));
        // The comma belongs to the check: it rules out 5.0 and 50, so the interval is stored as a
        // plain whole number.
        QVERIFY(text.contains(QStringLiteral("\"intervalMinutes\":5,")));
        QCOMPARE(SyncTask::fromJsonString(text).toJsonString(), text);

        // Only the named fields change. C++ wants designated initialisers in the order the members
        // are declared, so this order cannot be changed freely.
        t = t.copyWith({.lastSyncAt = at(2024, 3, 6, 1, 2, 3, 4),
                        .status = SyncStatus::Error,
                        .lastError = QStringLiteral("同步失败")});
        const SyncTask back = SyncTask::fromJsonString(t.toJsonString());
        QCOMPARE(back.lastSyncAt, t.lastSyncAt);
        QCOMPARE(back.status, SyncStatus::Error);
        QCOMPARE(back.lastError, std::optional<QString>(QStringLiteral("同步失败")));
    }

    void taskWithoutStatusReadsIdle()
    {
        QJsonObject o = sampleTask().toJson().toObject();
        // The undefined value makes withKey() remove the key, so the loop tests an absent status
        // first and a null one second. Both must read as idle, not as an error.
        for (const QJsonValue &v : {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null)}) {
            const SyncTask t = SyncTask::fromJson(withKey(o, QStringLiteral("status"), v));
            QCOMPARE(t.status, SyncStatus::Idle);
        }
        o.remove(QStringLiteral("lastSyncAt"));
        o.remove(QStringLiteral("lastError"));
        const SyncTask t = SyncTask::fromJson(o);
        // An absent key gives an empty optional, the same as the null that toJson() writes.
        QVERIFY(!t.lastSyncAt);
        QVERIFY(!t.lastError);
    }

    // The patterns follow the other fields, and only when there are any: a
    // task stored before reads as syncing everything and is written again as
    // it was.
    void taskExcludePatterns()
    {
        SyncTask t = sampleTask();
        const QString without = t.toJsonString();
        QVERIFY(!without.contains(QStringLiteral("excludePatterns")));
        QCOMPARE(SyncTask::fromJsonString(without).excludePatterns, QStringList());
        QCOMPARE(SyncTask::fromJsonString(without).toJsonString(), without);
        QJsonObject o = t.toJson().toObject();
        // Null and an empty list both mean no patterns, and writing the task again must drop the
        // key, not keep either form.
        for (const QJsonValue &none : {QJsonValue(QJsonValue::Null), QJsonValue(QJsonArray())})
            QCOMPARE(SyncTask::fromJson(withKey(o, QStringLiteral("excludePatterns"), none)).toJsonString(),
                     without);

        // The list mixes wildcards, slashes, a leading exclamation mark and Chinese text. They are
        // stored as given and in the given order.
        t = t.copyWith({.excludePatterns = QStringList{"~$*", "/build/", "!keep.tmp", "照片/*.jpg"}});
        QCOMPARE(t.toJson().keys().last(), QStringLiteral("excludePatterns"));
        QVERIFY(t.toJsonString().endsWith(
            QStringLiteral("\"excludePatterns\":[\"~$*\",\"/build/\",\"!keep.tmp\",\"照片/*.jpg\"]}")));
        const SyncTask back = SyncTask::fromJsonString(t.toJsonString());
        QCOMPARE(back.excludePatterns, t.excludePatterns);
        QCOMPARE(back.toJsonString(), t.toJsonString());

        // Not given, they stay; given empty, they go.
        QCOMPARE(back.copyWith({.status = SyncStatus::Success}).excludePatterns, t.excludePatterns);
        // An empty list is a given value, unlike a field left out. It clears the patterns, and the
        // text becomes the one the task had before it got any.
        QCOMPARE(back.copyWith({.excludePatterns = QStringList()}).toJsonString(), without);
    }

    void copyWithKeepsWhatIsNotGiven()
    {
        const SyncTask t =
            sampleTask().copyWith({.status = SyncStatus::Error, .lastError = QStringLiteral("boom")});
        const SyncTask u = t.copyWith({.status = SyncStatus::Success});
        QCOMPARE(u.status, SyncStatus::Success);
        // A new status does not clear the old error: copyWith() changes nothing it was not given,
        // so a caller who wants the message gone must say so.
        QCOMPARE(u.lastError, std::optional<QString>(QStringLiteral("boom")));
        QCOMPARE(u.id, t.id);
        QCOMPARE(u.createdAt, t.createdAt);
        QCOMPARE(u.name, t.name);
        // Zero and false count as given values. If copyWith() took them for missing ones, an
        // interval could not be set to 0, nor a task be disabled.
        const SyncTask v =
            u.copyWith({.name = QStringLiteral("新"), .intervalMinutes = 0, .isEnabled = false});
        QCOMPARE(v.name, QStringLiteral("新"));
        QCOMPARE(v.isEnabled, false);
        QCOMPARE(v.intervalMinutes, 0);
        QCOMPARE(v.syncDirection, t.syncDirection);
    }

    void logRoundTripAndDuration()
    {
        SyncLog l = sampleLog();
        QCOMPARE(l.toJson().keys(),
                 QStringList({"id", "taskId", "taskName", "timestamp", "level", "message", "filesUploaded",
                              "filesDownloaded", "filesSkipped", "filesDeleted", "durationMs"}));
        QCOMPARE(l.toJson().value(QStringLiteral("durationMs")), QJsonValue(2)); // 2.9 ms truncates
        const SyncLog back = SyncLog::fromJsonString(l.toJsonString());
        QCOMPARE(back.message, l.message);
        QCOMPARE(back.timestamp, l.timestamp);
        QCOMPARE(back.filesSkipped, 2);
        QVERIFY(back.duration.has_value());
        // 2900 µs are stored as 2 ms and come back as 2000 µs, so a log read back may have a
        // slightly shorter duration than the one written.
        QCOMPARE(back.duration->count(), 2000);

        // Anything under a millisecond is stored as 0, which still says that a duration is known.
        // Having none is stored as null.
        for (auto d : {0us, 999us}) {
            l.duration = d;
            QCOMPARE(l.toJson().value(QStringLiteral("durationMs")), QJsonValue(0));
        }
        l.duration.reset();
        QVERIFY(l.toJsonString().endsWith(QStringLiteral("\"durationMs\":null}")));
    }

    // Counts that are absent read as 0, but an absent duration stays without a value: no time
    // measured is not the same as no time taken.
    void logWithoutCountsDecodesZero()
    {
        QJsonObject o = sampleLog().toJson().toObject();
        for (const char *k :
             {"filesUploaded", "filesDownloaded", "filesSkipped", "filesDeleted", "durationMs"})
            o.remove(QLatin1String(k));
        const SyncLog l = SyncLog::fromJson(o);
        QCOMPARE(l.filesUploaded + l.filesDownloaded + l.filesSkipped + l.filesDeleted, 0);
        QVERIFY(!l.duration);
        // A default QJsonValue is null, so this covers a count that is present but empty.
        o.insert(QStringLiteral("filesSkipped"), QJsonValue());
        QCOMPARE(SyncLog::fromJson(o).filesSkipped, 0);
    }

    // The record column picks the decoder. Apart from the two rows with broken JSON, each row
    // spoils one field of a valid record, so that field alone can be the reason for the refusal.
    void decodingFailures_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("text");
        const QJsonObject task = sampleTask().toJson().toObject();
        const QJsonObject log = sampleLog().toJson().toObject();
        const QJsonObject account =
            AccountModel{newRecordId(), QStringLiteral("n"), QStringLiteral("k"), {}, LocalDateTime::now()}
                .toJson()
                .toObject();
        const auto text = [](const QJsonObject &o) {
            return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        };
        QTest::newRow("not json") << "task" << QStringLiteral("{\"id\":");
        QTest::newRow("not an object") << "task" << QStringLiteral("[1,2]");
        // The braces build a QJsonValue of undefined type, which makes withKey() remove the key.
        QTest::newRow("task missing name")
            << "task" << text(withKey(task, QStringLiteral("name"), {QJsonValue::Undefined}));
        QTest::newRow("task missing remotePath")
            << "task" << text(withKey(task, QStringLiteral("remotePath"), {QJsonValue::Undefined}));
        // A number written as text is not converted, and in the row below a fraction is not
        // rounded: 5.5 must fail and not become 5 or 6.
        QTest::newRow("task interval as text")
            << "task" << text(withKey(task, QStringLiteral("intervalMinutes"), "5"));
        QTest::newRow("task interval fraction")
            << "task" << text(withKey(task, QStringLiteral("intervalMinutes"), 5.5));
        QTest::newRow("task enabled as number")
            << "task" << text(withKey(task, QStringLiteral("isEnabled"), 1));
        // Stored names are compared with their case: "upload" reads, "Upload" does not.
        QTest::newRow("task direction Upload")
            << "task" << text(withKey(task, QStringLiteral("syncDirection"), "Upload"));
        QTest::newRow("task status unknown")
            << "task" << text(withKey(task, QStringLiteral("status"), "running"));
        QTest::newRow("task status number") << "task" << text(withKey(task, QStringLiteral("status"), 1));
        QTest::newRow("task bad date")
            << "task" << text(withKey(task, QStringLiteral("createdAt"), "yesterday"));
        // The text has the right shape, but there is no month 13. The field may be null or absent,
        // yet a value that is there must be a real date.
        QTest::newRow("task bad lastSyncAt")
            << "task" << text(withKey(task, QStringLiteral("lastSyncAt"), "2024-13-01T00:00:00"));
        QTest::newRow("task lastError number")
            << "task" << text(withKey(task, QStringLiteral("lastError"), 3));
        QTest::newRow("task excludePatterns text")
            << "task" << text(withKey(task, QStringLiteral("excludePatterns"), "*.tmp"));
        // One entry of the wrong type refuses the whole list. Dropping just that entry would let
        // files be synced that the user meant to leave out.
        QTest::newRow("task excludePatterns number in the list")
            << "task" << text(withKey(task, QStringLiteral("excludePatterns"), QJsonArray{"*.tmp", 3}));
        QTest::newRow("log level Success") << "log" << text(withKey(log, QStringLiteral("level"), "Success"));
        QTest::newRow("log missing message")
            << "log" << text(withKey(log, QStringLiteral("message"), {QJsonValue::Undefined}));
        QTest::newRow("log count as text")
            << "log" << text(withKey(log, QStringLiteral("filesUploaded"), "1"));
        // The 30th of February fails too: a day past the end of its month is not moved into March.
        QTest::newRow("log bad timestamp")
            << "log" << text(withKey(log, QStringLiteral("timestamp"), "2024-02-30T00:00:00"));
        QTest::newRow("account id number") << "account" << text(withKey(account, QStringLiteral("id"), 7));
        QTest::newRow("account missing createdAt")
            << "account" << text(withKey(account, QStringLiteral("createdAt"), {QJsonValue::Undefined}));
        // Written out by hand with all the other fields in place, so the missing endpoint is the
        // only thing wrong.
        QTest::newRow("bucket missing endpoint")
            << "bucket"
            << QStringLiteral("{\"id\":\"a\",\"accountId\":\"b\",\"name\":\"c\","
                              "\"bucketName\":\"d\",\"region\":\"e\","
                              "\"createdAt\":\"2024-01-01T00:00:00.000\"}");
    }
    void decodingFailures()
    {
        QFETCH(QString, record);
        QFETCH(QString, text);
        // Any record name other than the first three falls to BucketConfig, so a new kind of
        // record needs its own branch here. The decoded value is dropped, as only the exception
        // counts.
        const auto decode = [&] {
            if (record == QLatin1String("task"))
                SyncTask::fromJsonString(text);
            else if (record == QLatin1String("log"))
                SyncLog::fromJsonString(text);
            else if (record == QLatin1String("account"))
                AccountModel::fromJsonString(text);
            else
                BucketConfig::fromJsonString(text);
        };
        // Passes only if a KelvaneError is thrown; another exception or a normal return fails the
        // row.
        QVERIFY_THROWS_EXCEPTION(KelvaneError, decode());
    }
    // A newer version may store fields this one does not know; saving a
    // record again (after an edit, a run, a rename) keeps them as they were.
    void fieldsOfNewerVersionsSurviveASave_data()
    {
        QTest::addColumn<QString>("record");
        QTest::newRow("account") << "account";
        QTest::newRow("bucket configuration") << "bucket";
        QTest::newRow("task") << "task";
        QTest::newRow("log") << "log";
    }
    void fieldsOfNewerVersionsSurviveASave()
    {
        QFETCH(QString, record);
        // A list of mixed types and a nested object, so a record that kept unknown fields only as
        // plain text would be caught.
        const QJsonObject extra{{QStringLiteral("tags"), QJsonArray{QStringLiteral("*.tmp"), 3}},
                                {QStringLiteral("zFuture"), QJsonObject{{QStringLiteral("on"), true}}}};
        // Goes through QJsonObject, which sorts its keys, so the unknown fields end up between the
        // known ones and the decoder cannot rely on any order.
        const auto withExtra = [&](const OrderedJson &json) {
            QJsonObject o = json.toObject();
            for (auto it = extra.begin(); it != extra.end(); ++it)
                o.insert(it.key(), it.value());
            return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        };
        OrderedJson saved;
        QStringList knownKeys;
        if (record == QLatin1String("account")) {
            const AccountModel a{
                newRecordId(), QStringLiteral("a"), QStringLiteral("id"), {}, LocalDateTime::now()};
            knownKeys = a.toJson().keys();
            // Changed through copyWith() before saving, so the unknown fields must be carried into
            // the copy and not only kept by the object that was read.
            saved = AccountModel::fromJsonString(withExtra(a.toJson()))
                        .copyWith(QStringLiteral("renamed"), QStringLiteral("id"), {})
                        .toJson();
        } else if (record == QLatin1String("bucket")) {
            BucketConfig c{newRecordId(),
                           newRecordId(),
                           QStringLiteral("b"),
                           QStringLiteral("bucket"),
                           QStringLiteral("oss-cn-hangzhou.aliyuncs.com"),
                           QStringLiteral("cn-hangzhou"),
                           LocalDateTime::now()};
            knownKeys = c.toJson().keys();
            // Here the record is edited in place, by assigning a member, and saved without a
            // copyWith().
            BucketConfig d = BucketConfig::fromJsonString(withExtra(c.toJson()));
            d.name = QStringLiteral("edited");
            saved = d.toJson();
        } else if (record == QLatin1String("task")) {
            const SyncTask t = sampleTask();
            knownKeys = t.toJson().keys();
            saved = SyncTask::fromJsonString(withExtra(t.toJson()))
                        .copyWith({.status = SyncStatus::Success})
                        .toJson();
        } else {
            const SyncLog l = sampleLog();
            knownKeys = l.toJson().keys();
            saved = SyncLog::fromJsonString(withExtra(l.toJson())).toJson();
        }
        // The known fields first, in their order, then the others as stored.
        QCOMPARE(saved.keys(), knownKeys + extra.keys());
        // Compared as JSON values, so the list and the nested object must match in their contents
        // too.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            QCOMPARE(saved.value(it.key()), it.value());
    }
    // What any version stored reads back as the same value and is written
    // again as the same text, for every value of each enumeration.
    void storedEnumerationNamesRoundTrip_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("stored");
        // These names are written out and not taken from the enumerations, so renaming a value in
        // the code cannot quietly change what stored files must contain.
        for (const char *name : {"upload", "download", "bidirectional"})
            QTest::addRow("syncDirection %s", name)
                << QStringLiteral("syncDirection") << QString::fromLatin1(name);
        for (const char *name : {"idle", "syncing", "error", "success"})
            QTest::addRow("status %s", name) << QStringLiteral("status") << QString::fromLatin1(name);
        for (const char *name : {"info", "warning", "error", "success"})
            QTest::addRow("level %s", name) << QStringLiteral("level") << QString::fromLatin1(name);
    }
    void storedEnumerationNamesRoundTrip()
    {
        QFETCH(QString, field);
        QFETCH(QString, stored);
        // Only the level belongs to a log; the other two fields belong to a task. The name is put
        // into a sample, decoded and encoded again, so both conversions take part.
        const QJsonValue again =
            field == QLatin1String("level")
                ? SyncLog::fromJson(withKey(sampleLog().toJson().toObject(), field, stored))
                      .toJson()
                      .toObject()
                      .value(field)
                : SyncTask::fromJson(withKey(sampleTask().toJson().toObject(), field, stored))
                      .toJson()
                      .toObject()
                      .value(field);
        QCOMPARE(again.toString(), stored);
    }

    // Each value of an enumeration has a stored name of its own, so one
    // added later cannot be written as an empty or a shared text.
    void everyEnumerationValueHasItsStoredName()
    {
        // The first argument serves only for its type; the second turns a name back into a value.
        // The result has one text for each declared value.
        const auto names = [](auto type, auto fromName) {
            using E = decltype(type);
            // The values come from Qt's meta-object data, so an enumerator added later is picked
            // up here by itself and makes the list longer than the expected one.
            const QMetaEnum me = QMetaEnum::fromType<E>();
            QStringList out;
            for (int i = 0; i < me.keyCount(); ++i) {
                const E value = E(me.value(i));
                out << Kelvane::toName(value);
                // Marks a name that does not lead back to its value. If two values shared "error",
                // at least one of them would read back as something else, and its marked text
                // would fail the comparison.
                if (fromName(out.last()) != value)
                    out.last() += QStringLiteral(" (reads back otherwise)");
            }
            return out;
        };
        // The expected names stand in the order of declaration, so reordering the enumerators
        // fails this test even when each name is still right.
        QCOMPARE(names(SyncDirection{}, Kelvane::syncDirectionFromName),
                 QStringList({"upload", "download", "bidirectional"}));
        QCOMPARE(names(SyncStatus{}, Kelvane::syncStatusFromName),
                 QStringList({"idle", "syncing", "error", "success"}));
        QCOMPARE(names(LogLevel{}, Kelvane::logLevelFromName),
                 QStringList({"info", "warning", "error", "success"}));
    }
};

// Starts only a QCoreApplication: the records need no window system, so this test also runs where
// there is no display.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
