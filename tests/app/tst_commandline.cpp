// The command line of the built program, started as a user or a script
// starts it: under the test's home, against the local server reached
// through the tests' CONNECT proxy over HTTPS, with the secrets in the
// session's keyring. Every case runs twice: with no window program (the
// command runs headless, with no display at all) and with the window
// program running (the command is handed to it and its answer comes back).
#include "connectproxy.h"
#include "localossserver.h"
#include "services/storage/keychainvault.h"
#include "taskwait.h"
#include "testhome.h"
#include "testrecords.h"
#include "utils/ids.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one finished command left behind. A process that crashed is given exit code -1, which no
// case expects, so a crash cannot pass for a result.
struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Parses the text as exactly one JSON document. A log line printed before the object, or a second
// object after it, gives a warning and an empty object, on which the callers' checks then fail.
QJsonObject jsonOf(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning().noquote() << "not one JSON document:" << error.errorString() << text;
    return document.object();
}

// The stored profile the cases run on: tasks that run, fail, cannot run,
// and two that share a name.
struct Profile
{
    AccountModel account;
    AccountModel refusedAccount; // the server refuses its secret
    BucketConfig bucket;
    BucketConfig refusedBucket;
    SyncTask good;
    SyncTask refused;
    SyncTask orphaned; // its bucket configuration is gone
    // The twins share a name and differ in id and prefix, so the name alone cannot pick one.
    SyncTask twinA;
    SyncTask twinB;
};

} // namespace

// The program under test runs in processes of its own, so nothing is shared with it in memory:
// init() prepares a home, a folder, a server, a proxy and a stored profile for every row, and the
// checks read the results back from the preferences file, the server and the processes' output.
class TestCommandLine : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // The local side of all five tasks, holding a.txt and b.txt.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<LocalOssServer> m_server;
    std::unique_ptr<ConnectProxy> m_proxy;
    Profile m_profile;

    // Has to lie under the XDG_CONFIG_HOME that environment() sets, so that the test and the
    // program work on the same file.
    QString preferencesFile() const
    {
        return m_home->path() + QStringLiteral("/.config/Kelvane/preferences.json");
    }

    // Copies the test's own environment, then points the home and the XDG directories into the
    // test home and HTTPS at the proxy. With display set, the child gets Qt's offscreen platform,
    // so the window program needs no screen either.
    QProcessEnvironment environment(bool display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A command needs no display of any kind.
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        if (display)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Turns on the info messages of this category; the next setting sends log output to
        // standard error, the stream that waitForLine() reads.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kelvane.app.info=true"));
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), m_home->path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home->path() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->runtimePath());
        // The bucket's public name reaches the local server only through the proxy.
        env.insert(QStringLiteral("https_proxy"), m_proxy->url());
        // Names the tests' own CA, so that the local server's certificate can be verified.
        env.insert(QStringLiteral("SSL_CERT_FILE"), LocalOssServer::caCertificatePath());
        // Proxy settings inherited from the machine would compete with https_proxy: no_proxy could
        // bypass the proxy, and HTTPS_PROXY could name a different one.
        for (const char *name : {"http_proxy", "no_proxy", "all_proxy", "HTTPS_PROXY", "NO_PROXY"})
            env.remove(QString::fromLatin1(name));
        return env;
    }

    // Runs the program to its end while this test's server answers it.
    Outcome run(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment(false));
        // The spy's wait() keeps this thread's event loop turning, whereas
        // QProcess::waitForFinished() would block it and with it whatever has to answer the child
        // from this thread.
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(QStringLiteral(KELVANE_APP_PATH), arguments);
        if (!process.waitForStarted(10000))
            qWarning() << process.errorString();
        if (!finished.wait(120000))
            qWarning() << "the command did not end:" << arguments;
        // The two streams are kept apart, so that log text on standard error cannot spoil the JSON
        // on standard output.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // Collects the process's standard error in log until it contains line, and says whether it
    // does. The text is kept across calls, so a line that arrived together with an earlier one is
    // still found, and one already there counts at once. It gives up when the process ends, or
    // after 100 rounds of at most 300 ms, about 30 seconds.
    static bool waitForLine(QProcess &process, QByteArray &log, const QByteArray &line)
    {
        QSignalSpy more(&process, &QProcess::readyReadStandardError);
        for (int i = 0; i < 100 && !log.contains(line) && process.state() == QProcess::Running; ++i) {
            log += process.readAllStandardError();
            if (!log.contains(line))
                more.wait(300);
        }
        // The loop may have stopped because the process ended; what it wrote last is still in the
        // buffer.
        log += process.readAllStandardError();
        if (!log.contains(line))
            qWarning().noquote() << "window program's output so far:" << log;
        return log.contains(line);
    }

    // Reads the file anew on every call, because another process writes it. A file that cannot be
    // opened or parsed gives an empty object, which looks like a profile without records.
    QJsonObject stored() const
    {
        QFile file(preferencesFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Each list is stored as an array of strings, and each string is itself a JSON document, hence
    // the second parse. A missing key gives an empty list.
    QList<QJsonObject> storedRecords(const QString &key) const
    {
        QList<QJsonObject> records;
        for (const QJsonValue &text : stored().value(key).toArray())
            records << QJsonDocument::fromJson(text.toString().toUtf8()).object();
        return records;
    }

    // An unknown id gives an empty object, whose status reads as empty text, so a check that polls
    // for a status goes on polling.
    QJsonObject storedTask(const QString &id) const
    {
        for (const QJsonObject &task : storedRecords(QStringLiteral("sync_tasks")))
            if (task.value(QStringLiteral("id")).toString() == id)
                return task;
        return {};
    }

    // Writes the profile straight into the preferences file, before any program is started on it.
    // The order of sync_tasks matters: the listing checks expect the good task at index 0 and the
    // orphaned one at index 2.
    void writeProfile()
    {
        Profile &p = m_profile;
        p.account = testAccount();
        p.account.id = newRecordId();
        p.account.name = QStringLiteral("测试账户");
        p.refusedAccount = testAccount(QStringLiteral("not-the-secret"));
        p.refusedAccount.id = newRecordId();
        p.bucket = testBucket();
        p.bucket.id = newRecordId();
        p.bucket.accountId = p.account.id;
        p.refusedBucket = testBucket();
        p.refusedBucket.id = newRecordId();
        p.refusedBucket.accountId = p.refusedAccount.id;

        // Every task uploads from the same folder but has its own prefix, so an object under docs/
        // can only come from the good task.
        const auto task = [&](const QString &name, const AccountModel &account, const QString &bucketId,
                              const QString &prefix) {
            SyncTask t = testTask(m_folder->path(), SyncDirection::Upload, prefix);
            t.id = newRecordId();
            t.name = name;
            t.accountId = account.id;
            t.bucketConfigId = bucketId;
            return t;
        };
        p.good = task(QStringLiteral("文档备份"), p.account, p.bucket.id, QStringLiteral("docs/"));
        p.refused =
            task(QStringLiteral("旧账户备份"), p.refusedAccount, p.refusedBucket.id, QStringLiteral("old/"));
        // The account exists, but the new id matches no stored bucket configuration, so the bucket
        // is the one thing missing.
        p.orphaned = task(QStringLiteral("孤立任务"), p.account, newRecordId(), QStringLiteral("gone/"));
        p.twinA = task(QStringLiteral("照片"), p.account, p.bucket.id, QStringLiteral("a/"));
        p.twinB = task(QStringLiteral("照片"), p.account, p.bucket.id, QStringLiteral("b/"));

        const QJsonObject preferences{
            {QStringLiteral("accounts"),
             QJsonArray{p.account.toJsonString(), p.refusedAccount.toJsonString()}},
            {QStringLiteral("bucket_configs"),
             QJsonArray{p.bucket.toJsonString(), p.refusedBucket.toJsonString()}},
            {QStringLiteral("sync_tasks"),
             QJsonArray{p.good.toJsonString(), p.refused.toJsonString(), p.orphaned.toJsonString(),
                        p.twinA.toJsonString(), p.twinB.toJsonString()}},
        };
        QDir().mkpath(QFileInfo(preferencesFile()).absolutePath());
        QFile file(preferencesFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(preferences).toJson());
        file.close();

        // Where the program keeps the secrets: the session's keyring.
        KeychainVault keyring;
        // The key is "aks_" and the account id, the same that cleanup() deletes. The ids are new
        // for every row, so rows do not meet each other's entries.
        waitForTask(keyring.writeSecret(QStringLiteral("aks_") + p.account.id, p.account.accessKeySecret));
        waitForTask(keyring.writeSecret(QStringLiteral("aks_") + p.refusedAccount.id,
                                        p.refusedAccount.accessKeySecret));
    }

    // Rows are built before init() has made any ids, so they hold words that are replaced here
    // when the row runs: "good" becomes the name 文档备份, "good-id" that task's id, "twins" the
    // shared name 照片. Other arguments, such as "sync" or "--json", pass through unchanged.
    QString taskArgument(const QString &which) const
    {
        if (which == QLatin1String("good"))
            return m_profile.good.name;
        if (which == QLatin1String("good-id"))
            return m_profile.good.id;
        if (which == QLatin1String("refused"))
            return m_profile.refused.name;
        if (which == QLatin1String("orphaned"))
            return m_profile.orphaned.id;
        if (which == QLatin1String("twins"))
            return m_profile.twinA.name;
        return which;
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TestHome>();
        m_folder = std::make_unique<QTemporaryDir>();
        // These two files are the 2 in the expected counts, and their contents are compared with
        // the uploaded objects.
        for (const auto &[name, content] : {std::pair{"a.txt", "alpha\n"}, std::pair{"b.txt", "beta\n"}}) {
            QFile file(m_folder->filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        LocalOssServer::Options options;
        options.tls = true;
        m_server = std::make_unique<LocalOssServer>(options);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        // The proxy is made with the server's port, so the server has to be started first. The
        // profile comes last, since it is written into the home and stores the folder's path.
        m_proxy = std::make_unique<ConnectProxy>(m_server->port());
        QVERIFY(m_proxy->start());
        writeProfile();
    }

    void cleanup()
    {
        KeychainVault keyring;
        for (const AccountModel &account : {m_profile.account, m_profile.refusedAccount}) {
            // A failed delete is passed over, because an exception leaving this loop would skip
            // the other account's secret and the resets below.
            try {
                waitForTask(keyring.deleteSecret(QStringLiteral("aks_") + account.id));
            } catch (const std::exception &) {
            }
        }
        // Taken down in the reverse order of init(): the proxy goes before the server it was made
        // for, and the home goes last.
        m_proxy.reset();
        m_server.reset();
        m_folder.reset();
        m_home.reset();
    }

    // Makes 32 rows out of 16 cases, each once headless and once with the window program, named
    // for instance "tasks, headless" and "tasks, window running".
    void commands_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QStringList>("arguments");
        // In these cases 0 means done, 1 a run that ended with errors, and 2 a command that was
        // not carried out, because of its wording or of the task it named.
        QTest::addColumn<int>("exitCode");
        // What the case shows: "listed", "uploaded", "failed" (a run with
        // errors, logged), "refused" (nothing run, nothing logged), "usage".
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("says"); // in the error text or the output

        struct Case
        {
            const char *name;
            QStringList arguments;
            int exitCode;
            const char *shows;
            const char *says;
        };
        // The kind "help" has no checks of its own: its rows are judged by exit code and text, and
        // by what holds for every row with a window.
        const QList<Case> cases = {
            {"tasks", {"tasks"}, 0, "listed", "上传（本地→OSS）"},
            {"tasks as JSON", {"tasks", "--json"}, 0, "listed", ""},
            {"sync by name", {"sync", "--json", "good"}, 0, "uploaded", "同步成功: 上传 2, 下载 0, 跳过 0"},
            {"sync by id, as text", {"sync", "good-id"}, 0, "uploaded", "文档备份: 同步成功"},
            {"a run with errors", {"sync", "--json", "refused"}, 1, "failed", "同步失败: "},
            {"unknown task", {"sync", "--json", "没有这个任务"}, 2, "refused", "未找到任务: 没有这个任务"},
            {"orphaned task", {"sync", "--json", "orphaned"}, 2, "refused", "账户或存储桶配置不存在"},
            {"a shared name", {"sync", "twins"}, 2, "refused", "请用 id 指定"},
            {"dry run, not yet", {"sync", "--dry-run", "--json", "good"}, 2, "refused", "--dry-run 尚不可用"},
            {"sync without a task", {"sync"}, 2, "usage", "sync 需要一个任务"},
            {"two tasks", {"sync", "good", "refused"}, 2, "usage", "sync 只接受一个任务"},
            {"unknown option", {"--bogus"}, 2, "usage", "未知选项: --bogus"},
            {"option of another command", {"tasks", "--dry-run"}, 2, "usage", "未知选项: --dry-run"},
            {"unknown command", {"frobnicate"}, 2, "usage", "未知命令: frobnicate"},
            {"help", {"help"}, 0, "help", "退出状态"},
            {"--help", {"--help"}, 0, "help", "kelvane tasks [--json]"},
        };
        for (const bool window : {false, true}) {
            for (const Case &c : cases) {
                QTest::addRow("%s%s", c.name, window ? ", window running" : ", headless")
                    << window << c.arguments << c.exitCode << QString::fromLatin1(c.shows)
                    << QString::fromUtf8(c.says);
            }
        }
    }

    // Starts the window program if the row asks for it, runs the command to its end, and checks
    // exit code and text. Then come the checks that the row's kind selects, and last the logs,
    // which tell which process did the work.
    void commands()
    {
        QFETCH(bool, window);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, shows);
        QFETCH(QString, says);
        for (QString &argument : arguments)
            argument = taskArgument(argument);
        // Usage and help rows do not settle which process answers, so the log lines that prove it
        // are required only of rows that list, run or refuse tasks.
        const bool usesData = shows != QLatin1String("usage") && shows != QLatin1String("help");

        QProcess program;
        QByteArray programLog;
        if (window) {
            program.setProcessEnvironment(environment(true));
            program.start(QStringLiteral(KELVANE_APP_PATH), {});
            QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
            // A command started before this line appears might find no window program to hand
            // itself to, and the row would then test the headless way.
            QVERIFY(waitForLine(program, programLog, "Waiting for later starts"));
        }

        const Outcome outcome = run(arguments);
        const QByteArray errors = outcome.err;
        // Written out instead of QCOMPARE so that a failure shows both output streams.
        QVERIFY2(outcome.exitCode == exitCode,
                 qPrintable(QStringLiteral("exit %1, out:\n%2\nerr:\n%3")
                                .arg(outcome.exitCode)
                                .arg(QString::fromUtf8(outcome.out), QString::fromUtf8(errors))));
        // Listings and JSON come on standard output and usage errors on standard error, so either
        // stream may hold the text.
        if (!says.isEmpty())
            QVERIFY2(outcome.out.contains(says.toUtf8()) || errors.contains(says.toUtf8()),
                     errors.constData());
        const bool json = arguments.contains(QStringLiteral("--json"));
        const QJsonObject answer = json ? jsonOf(outcome.out) : QJsonObject();
        // With --json the answer has to be one object whatever the outcome, refusals included.
        if (json)
            QVERIFY2(!answer.isEmpty(), outcome.out.constData());

        if (shows == QLatin1String("listed") && json) {
            const QJsonArray tasks = answer.value(QStringLiteral("tasks")).toArray();
            // All five stored tasks appear, in stored order.
            QCOMPARE(tasks.size(), 5);
            const QJsonObject first = tasks.at(0).toObject();
            QCOMPARE(first.value(QStringLiteral("id")).toString(), m_profile.good.id);
            QCOMPARE(first.value(QStringLiteral("name")).toString(), m_profile.good.name);
            QCOMPARE(first.value(QStringLiteral("syncDirection")).toString(), QStringLiteral("upload"));
            QCOMPARE(first.value(QStringLiteral("bucketName")).toString(), kTestBucket);
            QCOMPARE(first.value(QStringLiteral("accountName")).toString(), QStringLiteral("测试账户"));
            QCOMPARE(first.value(QStringLiteral("remotePath")).toString(), QStringLiteral("docs/"));
            QCOMPARE(first.value(QStringLiteral("localPath")).toString(), m_folder->path());
            QCOMPARE(first.value(QStringLiteral("status")).toString(), QStringLiteral("idle"));
            QVERIFY(first.value(QStringLiteral("lastSyncAt")).isNull());
            QCOMPARE(first.value(QStringLiteral("canRun")).toBool(), true);
            // A task that cannot run is still listed, with canRun false and a null bucket name,
            // not left out.
            const QJsonObject orphan = tasks.at(2).toObject();
            QCOMPARE(orphan.value(QStringLiteral("canRun")).toBool(), false);
            QVERIFY(orphan.value(QStringLiteral("bucketName")).isNull());
        } else if (shows == QLatin1String("listed")) {
            // The text listing has to show ids too, since a shared name cannot be used to run a
            // task.
            for (const SyncTask &t : {m_profile.good, m_profile.orphaned, m_profile.twinB})
                QVERIFY2(outcome.out.contains(t.id.toUtf8()), outcome.out.constData());
            // The text form has these words for the orphaned task, where the JSON form has null.
            QVERIFY(outcome.out.contains("未知存储桶"));
        }

        if (shows == QLatin1String("uploaded") || shows == QLatin1String("failed")) {
            const bool uploaded = shows == QLatin1String("uploaded");
            const SyncTask &task = uploaded ? m_profile.good : m_profile.refused;
            // The run is the window's own: a log at the head of the task's
            // logs, and the task's last run, as a run from the window leaves
            // them.
            QTRY_VERIFY_WITH_TIMEOUT(storedTask(task.id).value(QStringLiteral("status")).toString() ==
                                         (uploaded ? QStringLiteral("success") : QStringLiteral("error")),
                                     15000);
            // Read once, without polling, so this relies on the log being in the file by the time
            // the task's new status is.
            const QList<QJsonObject> logs = storedRecords(QStringLiteral("sync_logs"));
            QCOMPARE(logs.size(), 1);
            const QJsonObject log = logs.first();
            QCOMPARE(log.value(QStringLiteral("taskId")).toString(), task.id);
            QCOMPARE(log.value(QStringLiteral("level")).toString(),
                     uploaded ? QStringLiteral("success") : QStringLiteral("error"));
            QCOMPARE(storedTask(task.id).value(QStringLiteral("lastSyncAt")),
                     log.value(QStringLiteral("timestamp")));
            if (json) {
                const QJsonObject printed = answer.value(QStringLiteral("log")).toObject();
                // Compares whole objects, so a field that is dropped, added or formatted
                // differently in the printed log fails here.
                QCOMPARE(printed, log);
                QCOMPARE(
                    answer.value(QStringLiteral("task")).toObject().value(QStringLiteral("id")).toString(),
                    task.id);
            }
            if (uploaded) {
                QCOMPARE(log.value(QStringLiteral("filesUploaded")).toInt(), 2);
                // The object key is the task's prefix followed by the relative path: "docs/" and
                // "a.txt".
                QCOMPARE(m_server->objectData(kTestBucket, QStringLiteral("docs/a.txt")),
                         QByteArray("alpha\n"));
                QCOMPARE(m_server->objectData(kTestBucket, QStringLiteral("docs/b.txt")),
                         QByteArray("beta\n"));
                QVERIFY(!m_proxy->requestLines().isEmpty()); // it went the way the user's would
            } else {
                QVERIFY(
                    log.value(QStringLiteral("message")).toString().contains(QStringLiteral("同步失败: ")));
                QVERIFY(m_server->keys(kTestBucket).isEmpty());
            }
        }

        if (shows == QLatin1String("refused")) {
            if (json)
                QVERIFY(answer.value(QStringLiteral("error")).toString().contains(says));
            // Nothing ran: nothing sent, nothing logged, no task changed.
            QVERIFY(m_server->keys(kTestBucket).isEmpty());
            QVERIFY(storedRecords(QStringLiteral("sync_logs")).isEmpty());
            QCOMPARE(storedTask(m_profile.good.id).value(QStringLiteral("status")).toString(),
                     QStringLiteral("idle"));
        }
        // Holds only for the row with the shared name. Its error has to give both ids, because the
        // user is told to choose by id.
        if (arguments.contains(m_profile.twinA.name)) {
            QVERIFY(errors.contains(m_profile.twinA.id.toUtf8()));
            QVERIFY(errors.contains(m_profile.twinB.id.toUtf8()));
        }
        if (shows == QLatin1String("usage"))
            QVERIFY(errors.contains("用法"));

        if (window) {
            // Handed over, not run beside the window program.
            if (usesData)
                QVERIFY(waitForLine(program, programLog, "A command-line start handed over"));
            // A process logs this line when it takes up the program's role itself, so its absence
            // from the command's errors shows that the command did not.
            QVERIFY2(!errors.contains("Waiting for later starts"), errors.constData());
            // Serving a command must not end the window program.
            QCOMPARE(program.state(), QProcess::Running);
            program.terminate();
            QVERIFY(program.waitForFinished(10000));
            programLog += program.readAllStandardError();
            // Qt's warnings about a QML file name the file and the position, as in "Page.qml:12",
            // so this finds them in the whole log.
            QVERIFY2(!programLog.contains(".qml:"), programLog.constData());
        } else if (usesData) {
            // Headless, and the program of its own (no window program to hand to).
            QVERIFY2(errors.contains("Waiting for later starts"), errors.constData());
        }
    }

    // Two command lines at once: the later one waits for the earlier one,
    // then runs on what the earlier one left (both files already there).
    void aSecondCommandLineWaitsForTheFirst()
    {
        m_server->setLatencyMs(300); // the first is still running when the second starts
        QProcess first;
        QByteArray firstLog;
        first.setProcessEnvironment(environment(false));
        QSignalSpy firstEnded(&first, &QProcess::finished);
        first.start(QStringLiteral(KELVANE_APP_PATH),
                    {QStringLiteral("sync"), QStringLiteral("--json"), m_profile.good.id});
        QVERIFY(first.waitForStarted(10000));
        // The first command has to hold the program before the second starts; otherwise either
        // could win, and the expected counts of 2 and 0 could change places.
        QVERIFY(waitForLine(first, firstLog, "Waiting for later starts"));

        const Outcome second = run({QStringLiteral("sync"), QStringLiteral("--json"), m_profile.good.name});
        // The first usually ends while run() is waiting for the second. A spy's wait() needs a new
        // signal and would time out on one already received, so the count is looked at first.
        QVERIFY(firstEnded.count() == 1 || firstEnded.wait(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.err.contains("另一个 kelvane 命令正在运行"), second.err.constData());
        // waitForLine() read standard error only, so the first command's whole answer is still in
        // the buffer.
        const QJsonObject firstLogRecord =
            jsonOf(first.readAllStandardOutput()).value(QStringLiteral("log")).toObject();
        const QJsonObject secondLogRecord = jsonOf(second.out).value(QStringLiteral("log")).toObject();
        QCOMPARE(firstLogRecord.value(QStringLiteral("filesUploaded")).toInt(), 2);
        // The second run compares contents, finds both objects equal to the local files, and so
        // uploads 0 and skips 2.
        QCOMPARE(secondLogRecord.value(QStringLiteral("filesUploaded")).toInt(), 0);
        QCOMPARE(secondLogRecord.value(QStringLiteral("filesSkipped")).toInt(), 2);
        // Both runs are in the task's logs, newest first: neither process
        // overwrote the other's stored lists.
        const QList<QJsonObject> logs = storedRecords(QStringLiteral("sync_logs"));
        QCOMPARE(logs.size(), 2);
        QCOMPARE(logs.at(0), secondLogRecord);
        QCOMPARE(logs.at(1), firstLogRecord);
    }

    // The window started while a command line runs comes up once it ends,
    // with what the command stored.
    void theWindowWaitsForACommandLine()
    {
        // Slow enough that the command still runs when the window starts,
        // however loaded the machine; quick again once the window waits.
        m_server->setLatencyMs(3000);
        QProcess command;
        QByteArray commandLog;
        command.setProcessEnvironment(environment(false));
        QSignalSpy commandEnded(&command, &QProcess::finished);
        command.start(QStringLiteral(KELVANE_APP_PATH), {QStringLiteral("sync"), m_profile.good.id});
        QVERIFY(command.waitForStarted(10000));
        QVERIFY(waitForLine(command, commandLog, "Waiting for later starts"));

        QProcess window;
        QByteArray windowLog;
        window.setProcessEnvironment(environment(true));
        window.start(QStringLiteral(KELVANE_APP_PATH), {});
        QVERIFY(window.waitForStarted(10000));
        QVERIFY(waitForLine(window, windowLog, "A command-line run holds the program"));
        // The window must not have taken up its role while the command still runs; the same line
        // is waited for below, once the command has ended.
        QVERIFY2(!windowLog.contains("Waiting for later starts"), windowLog.constData());
        // Lowered only after the window was seen waiting; any earlier, the command could end
        // before the window met it.
        m_server->setLatencyMs(0);
        QVERIFY(commandEnded.count() == 1 || commandEnded.wait(60000));
        QCOMPARE(command.exitCode(), 0);
        QVERIFY(waitForLine(window, windowLog, "Waiting for later starts"));

        // Now the window program has it: a command is handed to it.
        const Outcome listed = run({QStringLiteral("tasks"), QStringLiteral("--json")});
        QCOMPARE(listed.exitCode, 0);
        QVERIFY(waitForLine(window, windowLog, "A command-line start handed over"));
        const QJsonObject good = jsonOf(listed.out).value(QStringLiteral("tasks")).toArray().at(0).toObject();
        // The answer comes from the window program, so "success" shows that it works with what the
        // command stored; data read before the run would still say "idle".
        QCOMPARE(good.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        window.terminate();
        QVERIFY(window.waitForFinished(10000));
    }

    // Stopped from outside (Ctrl+C, a script's time limit), the command
    // cuts its run off as quitting the window does: no log, the task as it
    // was, and a status that says the run did not finish.
    void anInterruptedRunLeavesNoLog()
    {
        m_server->setLatencyMs(5000); // the listing is still on its way
        QProcess command;
        QByteArray commandLog;
        command.setProcessEnvironment(environment(false));
        QSignalSpy ended(&command, &QProcess::finished);
        // Set up before the command starts, so that its first request cannot be missed.
        QSignalSpy requested(m_proxy.get(), &ConnectProxy::requestReceived);
        command.start(QStringLiteral(KELVANE_APP_PATH),
                      {QStringLiteral("sync"), QStringLiteral("--json"), m_profile.good.id});
        QVERIFY(command.waitForStarted(10000));
        QVERIFY(requested.count() > 0 || requested.wait(30000)); // the run has begun
        command.terminate();
        QVERIFY(ended.wait(30000));
        // On Unix terminate() sends SIGTERM, which by default kills a process and would be
        // reported as CrashExit. A normal exit with code 1 shows that the command caught the
        // signal and wound itself up.
        QCOMPARE(command.exitStatus(), QProcess::NormalExit);
        QCOMPARE(command.exitCode(), 1);
        // Even a command cut short has to print its one JSON object, here with an error.
        const QJsonObject answer = jsonOf(command.readAllStandardOutput());
        QVERIFY2(answer.value(QStringLiteral("error")).toString().contains(QStringLiteral("同步被中断")),
                 qPrintable(QJsonDocument(answer).toJson()));
        QVERIFY(storedRecords(QStringLiteral("sync_logs")).isEmpty());
        QCOMPARE(storedTask(m_profile.good.id).value(QStringLiteral("status")).toString(),
                 QStringLiteral("idle"));
        QVERIFY(m_server->keys(kTestBucket).isEmpty());
    }
};

// The test needs an event loop for its processes, signals and timeouts but no window, so it runs
// on a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
