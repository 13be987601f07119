// One program per user: the lock, the message to the running one, a lock
// left behind by a crash, and two real starts of the built program.
#include "singleinstance.h"
#include "testhome.h"
#include "testplatform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

// Checks that one key admits one claim at a time, first with SingleInstance objects inside the
// test process, then with real processes of the built program. The tests in one process draw a
// random key, so they meet neither each other nor a program the user has running. The process
// tests give both starts the environment of the same TestHome instead, which is what makes them
// meet. They follow a program by its log: startProgram(), then waitForLog() until it says that it
// is waiting, and only then the second start or the kill.
class TestSingleInstance : public QObject
{
    Q_OBJECT

    static QString uniqueKey() { return QUuid::createUuid().toString(); }

    // The system's environment with the user's folders replaced by those of the test home. Two
    // processes given the same home share their runtime folder and so compete; the copy the user
    // may have running stays out of it.
    static QProcessEnvironment programEnvironment(const TestHome &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the program open its windows on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The lines that waitForLog() looks for are info messages of this category, so it is
        // switched on here.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kelvane.app.info=true"));
        // A Windows program without a console logs to the debugger unless told.
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.runtimePath());
        return env;
    }

    // Returns once the process exists, which is earlier than the moment it has claimed its key;
    // callers go on to waitForLog() for that. A failed check leaves just this helper, not the test
    // that called it.
    static void startProgram(QProcess &process, const TestHome &home)
    {
        process.setProcessEnvironment(programEnvironment(home));
        process.start(QStringLiteral(KELVANE_APP_PATH), {});
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
    }

    // Collects the error output into the caller's log until the line turns up, the process ends or
    // 20 seconds pass. The log is kept between calls and searched whole, so a line that arrived
    // together with an earlier one is still found.
    static bool waitForLog(QProcess &process, QByteArray &log, const QByteArray &line)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            log += process.readAllStandardError();
            if (log.contains(line))
                return true;
            // A process that has ended will write nothing more, so waiting out the limit would be
            // pointless; what it wrote last is read after the loop.
            if (process.state() != QProcess::Running)
                break;
            // Short waits, so that the clock and the state of the process are looked at again at
            // least about every 200 ms.
            process.waitForReadyRead(200);
        }
        log += process.readAllStandardError();
        qWarning().noquote() << "program output so far:" << log;
        return log.contains(line);
    }

    // Asks the program to close first and kills it if it has not done so within ten seconds, so a
    // program that hangs does not outlive its test.
    static void stopProgram(QProcess &process)
    {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

private Q_SLOTS:
    void secondClaimFailsAndAsksTheFirstToShow()
    {
        const QString key = uniqueKey();
        SingleInstance first(key);
        QVERIFY(first.claim());
        // Listening before the second claim is made, so its message cannot slip by unseen.
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        SingleInstance second(key);
        QVERIFY(!second.claim());
        // The request arrives through the event loop, which this wait keeps turning.
        QVERIFY(activated.wait(5000));
        QCOMPARE(activated.count(), 1);
    }

    // Started at log-in while a copy runs: it gives up without a word.
    void secondClaimMayStayQuiet()
    {
        const QString key = uniqueKey();
        SingleInstance first(key);
        QVERIFY(first.claim());
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        SingleInstance second(key);
        QVERIFY(!second.claim(false));
        // Proving that nothing comes takes the full second each time the test passes.
        QVERIFY(!activated.wait(1000));
    }

    void differentKeysDoNotMeet()
    {
        SingleInstance a(uniqueKey());
        SingleInstance b(uniqueKey());
        QVERIFY(a.claim());
        QVERIFY(b.claim());
    }

    void lockLivesInThePrivateRuntimeFolder()
    {
        if (!TestPlatform::foldersFollowTheEnvironment())
            QSKIP("the lock lives in XDG_RUNTIME_DIR, which only Linux has");
        TestHome home;
        SingleInstance instance(uniqueKey());
        QVERIFY(instance.claim());
        // Compared as absolute paths, so that two spellings of the same folder do not count as
        // different.
        QCOMPARE(QFileInfo(instance.lockFilePath()).absolutePath(),
                 QFileInfo(home.runtimePath()).absoluteFilePath());
        QVERIFY(QFileInfo::exists(instance.lockFilePath()));
    }

    void namesTakenInTheSharedTemporaryFolderChangeNothing()
    {
        if (!TestPlatform::foldersFollowTheEnvironment())
            QSKIP("the shared temporary folder is Linux's /tmp; Windows gives each user a temporary folder "
                  "of its own");
        // Where the lock and the socket used to be, anyone on the machine can
        // take the names first: a lock file and a socket that answers nothing.
        TestHome home;
        const QString key = uniqueKey();
        // Must match the old naming exactly or nothing is really taken: the prefix and the first
        // 16 hex digits of the key's SHA-1.
        const QString name =
            QStringLiteral("kelvane-") +
            QString::fromLatin1(
                QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
        QFile squattedLock(QDir::temp().filePath(name + QStringLiteral(".lock")));
        QVERIFY(squattedLock.open(QIODevice::WriteOnly));
        squattedLock.write("99999\nsomeone\nelse\n");
        squattedLock.close();
        QLocalServer squatter;
        // A socket file left under this name would make listen() fail.
        QLocalServer::removeServer(name);
        QVERIFY(squatter.listen(name));

        SingleInstance first(key);
        QVERIFY(first.claim());
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        SingleInstance second(key);
        QVERIFY(!second.claim());
        QVERIFY(activated.wait(5000)); // the running program was reached, not the squatter
        // The signal above shows that the first instance was reached; this shows that the second
        // did not knock at the squatter's socket as well.
        QVERIFY(!squatter.hasPendingConnections());
        squattedLock.remove();
    }

    void defaultKeyFollowsTheHome()
    {
        if (!TestPlatform::foldersFollowTheEnvironment())
            QSKIP("the key follows HOME, which Windows does not give the program");
        QString first, second;
        {
            // Each key is read while its own home is in force. The scopes end the first home
            // before the second begins.
            TestHome home;
            first = SingleInstance::defaultKey();
        }
        {
            TestHome home;
            second = SingleInstance::defaultKey();
        }
        QVERIFY(first != second);
    }

    void secondStartOfTheProgramRaisesTheFirstAndExits()
    {
        TestHome home;
        QProcess first;
        QByteArray firstLog;
        startProgram(first, home);
        // Without this wait the two starts would race, and either could become the running one.
        QVERIFY(waitForLog(first, firstLog, "Waiting for later starts"));

        QProcess second;
        // Not startProgram(): this process is expected to end by itself quickly, so the test waits
        // for its end rather than its start.
        second.setProcessEnvironment(programEnvironment(home));
        second.start(QStringLiteral(KELVANE_APP_PATH), {});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(!second.readAllStandardError().contains("Waiting for later starts"),
                 "the second start must not have become a program of its own");

        // The exit code alone does not show that the message got through; the first program's log
        // does.
        QVERIFY(waitForLog(first, firstLog, "A second start asked to show the window"));
        QCOMPARE(first.state(), QProcess::Running);
        stopProgram(first);
    }

    void startAfterACrashTakesOver()
    {
        // A killed program leaves its lock file and its socket file behind.
        TestHome home;
        QProcess crashed;
        QByteArray crashedLog;
        startProgram(crashed, home);
        QVERIFY(waitForLog(crashed, crashedLog, "Waiting for later starts"));
        // Gives the program no chance to tidy up, unlike stopProgram().
        crashed.kill();
        QVERIFY(crashed.waitForFinished(10000));

        QProcess next;
        QByteArray nextLog;
        // The same home as the crashed one, so it finds the files left there. Its log is a fresh
        // one, in which the waiting line can only be its own.
        startProgram(next, home);
        QVERIFY(waitForLog(next, nextLog, "Waiting for later starts"));
        QCOMPARE(next.state(), QProcess::Running);
        stopProgram(next);
    }
};

// The test itself shows no window; the programs it starts are processes with an application of
// their own.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
