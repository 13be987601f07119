// Which failed tries are tried again, after how long, and how a wait between
// them ends.

#include "services/oss/retrypolicy.h"
#include "taskwait.h"
#include "utils/cancellation.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// Stands for an answer that did arrive, with its HTTP status and the error code from the body.
// These failures are handed to RetryPolicy::next() one at a time, and the tests look at the
// decision it returns: whether to try again, after what delay, and whether to correct the clock
// first. The code stays empty for answers without a body.
OssFailure service(int status, const QString &code = {})
{
    OssFailure f = OssFailure::of(OssFailure::Kind::Service, {});
    f.status = status;
    f.code = code;
    return f;
}

// Stands for a try that ended without an answer from the service. The network error alone tells
// the rows apart, as the message is the same for each.
OssFailure transport(QNetworkReply::NetworkError error)
{
    OssFailure f = OssFailure::of(OssFailure::Kind::Transport, QStringLiteral("broken"));
    f.networkError = error;
    return f;
}

// Fixed values keep the expected delays independent of the program's defaults. 500 ms doubled
// gives 500, 1000 and 2000 ms for the three retries.
OssTimings timings()
{
    OssTimings t;
    t.firstRetryDelay = 500ms;
    t.retries = 3;
    t.longestRetryAfter = 60s;
    return t;
}

} // namespace

// QTest keeps the values of a data column in QVariants, so the type has to be known to Qt's
// meta-type system before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(OssFailure)

class TestRetryPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatIsTriedAgain_data()
    {
        QTest::addColumn<OssFailure>("failure");
        QTest::addColumn<bool>("retried");
        QTest::newRow("500") << service(500, "InternalError") << true;
        QTest::newRow("502 without a body") << service(502) << true;
        QTest::newRow("503 throttled") << service(503, "ServiceUnavailable") << true;
        QTest::newRow("504") << service(504) << true;
        // Not each 5xx is worth another try: a service that does not implement the request will
        // not do so a second later.
        QTest::newRow("501") << service(501, "NotImplemented") << false;
        QTest::newRow("403 wrong secret") << service(403, "SignatureDoesNotMatch") << false;
        QTest::newRow("403 denied") << service(403, "AccessDenied") << false;
        QTest::newRow("404") << service(404, "NoSuchKey") << false;
        QTest::newRow("400 digest") << service(400, "InvalidDigest") << false;
        QTest::newRow("429") << service(429) << false;
        QTest::newRow("refused") << transport(QNetworkReply::ConnectionRefusedError) << true;
        QTest::newRow("reset") << transport(QNetworkReply::RemoteHostClosedError) << true;
        QTest::newRow("Qt's time-out") << transport(QNetworkReply::TimeoutError) << true;
        // A host that cannot be found is treated as lasting, unlike a refused or broken
        // connection.
        QTest::newRow("no such host") << transport(QNetworkReply::HostNotFoundError) << false;
        QTest::newRow("TLS") << transport(QNetworkReply::SslHandshakeFailedError) << false;
        QTest::newRow("stall") << OssFailure::of(OssFailure::Kind::TimedOut, "stalled") << true;
        QTest::newRow("stopped") << OssFailure::of(OssFailure::Kind::Stopped, "stopped") << false;
        QTest::newRow("local file") << OssFailure::of(OssFailure::Kind::Local, "cannot read") << false;
    }
    // Three more tries after 0.5, 1 and 2 s, then the failure stands.
    void whatIsTriedAgain()
    {
        QFETCH(OssFailure, failure);
        QFETCH(bool, retried);
        RetryPolicy policy(timings());
        // The jitter is a factor on the delay, so 1.0 gives exact values to compare with.
        policy.setJitter([] { return 1.0; });
        QList<std::chrono::milliseconds> delays;
        // Gives the same failure to one policy until it refuses, as the policy counts its retries
        // itself. A lasting failure leaves at the first round with no delays.
        for (;;) {
            const RetryPolicy::Decision next = policy.next(failure);
            QVERIFY(!next.correctClock);
            if (!next.retry)
                break;
            delays.append(next.delay);
            // Also ends the loop if the policy should never refuse.
            QVERIFY(delays.size() <= 3);
        }
        using Delays = QList<std::chrono::milliseconds>;
        // The parentheses are needed because the preprocessor would split the macro's argument at
        // the commas inside the braces.
        QCOMPARE(delays, (retried ? Delays{500ms, 1000ms, 2000ms} : Delays{}));
        QCOMPARE(policy.retries(), int(delays.size()));
    }

    void jitterStaysNearTheDelay()
    {
        // The jitter is random here, so many fresh policies are asked for their first delay. The
        // bounds are 20 percent either side of 500 ms, that is 400 to 600.
        for (int i = 0; i < 200; ++i) {
            RetryPolicy policy(timings());
            const auto delay = policy.next(service(503)).delay;
            QVERIFY2(delay >= 400ms && delay <= 600ms, qPrintable(QString::number(delay.count())));
        }
    }

    void retryAfterIsHonoured()
    {
        RetryPolicy policy(timings());
        OssFailure throttled = service(503, "ServiceUnavailable");
        throttled.retryAfter = 7s;
        // The service's wait replaces the 500 ms and is taken exactly, though the random jitter is
        // still in place.
        QCOMPARE(policy.next(throttled).delay, 7000ms);
        // Zero means try again at once and must not be mistaken for a wait that was not given.
        throttled.retryAfter = 0s;
        const auto now = policy.next(throttled);
        QVERIFY(now.retry);
        QCOMPARE(now.delay, 0ms);
        // Longer than a run should hang: the failure stands at once.
        throttled.retryAfter = 10min;
        // Ten minutes is over the limit of 60 s. One of the three retries is still left, so it is
        // the wait that ends the tries and not the count.
        QVERIFY(!policy.next(throttled).retry);
        // A 4xx asking for a pause is still a 4xx.
        OssFailure denied = service(403, "AccessDenied");
        denied.retryAfter = 1s;
        QVERIFY(!RetryPolicy(timings()).next(denied).retry);
    }

    // The clock: once, at once, only with the service's time, and not
    // counted among the tries.
    void clockSkewIsCorrectedOnce()
    {
        OssFailure skewed = service(403, "RequestTimeTooSkewed");
        RetryPolicy blind(timings());
        QVERIFY(!blind.next(skewed).retry); // no time given: nothing to correct with

        skewed.serverTime = QDateTime::currentDateTimeUtc().addSecs(3600);
        RetryPolicy policy(timings());
        const RetryPolicy::Decision first = policy.next(skewed);
        QVERIFY(first.retry);
        QVERIFY(first.correctClock);
        QCOMPARE(first.delay, 0ms);
        // The correction leaves the count at zero, so the second skewed answer below is refused
        // because the clock was corrected already and not because the tries ran out.
        QCOMPARE(policy.retries(), 0);
        QVERIFY(!policy.next(skewed).retry);
        // The other tries are still there for a failure that may pass.
        QVERIFY(policy.next(service(503)).retry);
    }

    void timeoutsWhereSomeoneWaits()
    {
        // With false as the second argument a stall is not tried again, while a 503 still is.
        RetryPolicy interactive(timings(), false);
        QVERIFY(!interactive.next(OssFailure::of(OssFailure::Kind::TimedOut, "stalled")).retry);
        QVERIFY(interactive.next(service(503)).retry);
    }

    void waitEndsAtOnceWhenCancelled()
    {
        Cancellation cancellation;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitForTask(waitUnlessCancelled(50ms, &cancellation)));
        // A little less than 50 ms, because Qt's coarse timers may fire slightly early.
        QVERIFY(clock.elapsed() >= 45);

        clock.restart();
        // Fires from the event loop while the 60 s wait is under way. The wait then has to end
        // with false, and well before its time.
        QTimer::singleShot(50, &cancellation, &Cancellation::cancel);
        QVERIFY(!waitForTask(waitUnlessCancelled(60s, &cancellation)));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));

        clock.restart();
        QVERIFY(!waitForTask(waitUnlessCancelled(60s, &cancellation))); // cancelled for good
        QVERIFY(clock.elapsed() < 5000);
        // Without a cancellation the wait simply runs its course and returns true.
        QVERIFY(waitForTask(waitUnlessCancelled(1ms, nullptr)));
    }
};

QTEST_GUILESS_MAIN(TestRetryPolicy)
#include "tst_retrypolicy.moc"
