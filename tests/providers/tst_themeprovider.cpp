// ThemeProvider over a real StorageService and preference file in a
// temporary home.
#include "memoryvault.h"
#include "providers/themeprovider.h"
#include "services/storage/storageservice.h"
#include "taskwait.h"
#include "testhome.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using Mode = ThemeProvider::ThemeMode;

// init() gives each test function and each data row its own temporary home, so a preference file
// written by one cannot decide the result of the next. Within one test openStorage() may be called
// again over the same file, which is how a restart is played. m_vault, by contrast, lives as long
// as the test object.
class TestThemeProvider : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    MemoryVault m_vault;

    QString prefsPath() const { return m_home->path() + QStringLiteral("/prefs/preferences.json"); }

    // A failed QVERIFY in this helper by default returns from the helper alone: the test is marked
    // as failed, but the calling function goes on with whatever file there is.
    void writePrefs(const QJsonObject &values)
    {
        QDir().mkpath(m_home->path() + QStringLiteral("/prefs"));
        QFile file(prefsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(values).toJson());
    }

    QJsonObject readPrefs() const
    {
        QFile file(prefsPath());
        // A file that cannot be opened reads as an empty object, so callers can ask for a key
        // without first checking that anything was ever stored.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // A fresh start of the program: a new storage over the same file.
    std::unique_ptr<StorageService> openStorage()
    {
        auto storage = std::make_unique<StorageService>(&m_vault, prefsPath());
        // The storage is handed out only after its init() has been waited for, so a ThemeProvider
        // built on it can begin its own init() at once.
        waitForTask(storage->init());
        return storage;
    }

private Q_SLOTS:
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    // Starting without a stored choice must not write one: the file has no "theme_mode" after
    // init(), which keeps "never chosen" distinct from a chosen dark theme.
    void nothingStoredIsDarkAndStaysUnstored()
    {
        auto storage = openStorage();
        ThemeProvider theme(storage.get());
        QSignalSpy changed(&theme, &ThemeProvider::changed);
        waitForTask(theme.init());
        QCOMPARE(theme.themeMode(), Mode::Dark);
        QVERIFY(theme.isDark());
        // init() notifies once here too, although no stored value was found.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!readPrefs().contains(QStringLiteral("theme_mode")));
    }

    // The match is exact. "light" alone gives Light; another case ("Light"), padding (" light"),
    // an unknown word or an empty text all give Dark.
    void storedTextGivesMode_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<Mode>("expected");
        QTest::newRow("light") << QJsonValue(QStringLiteral("light")) << Mode::Light;
        QTest::newRow("dark") << QJsonValue(QStringLiteral("dark")) << Mode::Dark;
        QTest::newRow("capitalised Light") << QJsonValue(QStringLiteral("Light")) << Mode::Dark;
        QTest::newRow("system") << QJsonValue(QStringLiteral("system")) << Mode::Dark;
        QTest::newRow("empty") << QJsonValue(QString()) << Mode::Dark;
        QTest::newRow("padded light") << QJsonValue(QStringLiteral(" light")) << Mode::Dark;
    }
    void storedTextGivesMode()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(Mode, expected);
        writePrefs({{QStringLiteral("theme_mode"), stored}});
        auto storage = openStorage();
        // Constructed light on purpose: init must decide, not the default.
        ThemeProvider theme(storage.get(), Mode::Light);
        waitForTask(theme.init());
        QCOMPARE(theme.themeMode(), expected);
    }

    void toggleStoresBeforeNotifyingAndSurvivesRestart()
    {
        {
            // The inner scope destroys the first provider and storage before the second pair is
            // made, so the mode found after the restart can come from the file and not from an
            // object still in memory.
            auto storage = openStorage();
            ThemeProvider theme(storage.get());
            waitForTask(theme.init());
            // Whatever an observer sees at the notification is already stored.
            QString storedAtNotify;
            // The file is read inside the notification itself. Reading it after toggle() had
            // finished would show that the value was stored, but not that it was stored before
            // observers were told.
            connect(&theme, &ThemeProvider::changed, this,
                    [&] { storedAtNotify = readPrefs().value(QStringLiteral("theme_mode")).toString(); });
            waitForTask(theme.toggle());
            QCOMPARE(theme.themeMode(), Mode::Light);
            QCOMPARE(storedAtNotify, QStringLiteral("light"));
        }
        auto storage = openStorage();
        ThemeProvider restarted(storage.get());
        waitForTask(restarted.init());
        QCOMPARE(restarted.themeMode(), Mode::Light);
    }

    void twoTogglesEndWhereTheyStarted_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<Mode>("mode");
        QTest::newRow("from dark") << QStringLiteral("dark") << Mode::Dark;
        QTest::newRow("from light") << QStringLiteral("light") << Mode::Light;
    }
    void twoTogglesEndWhereTheyStarted()
    {
        QFETCH(QString, start);
        QFETCH(Mode, mode);
        writePrefs({{QStringLiteral("theme_mode"), start}});
        auto storage = openStorage();
        ThemeProvider theme(storage.get());
        waitForTask(theme.init());
        // The spy is made after init(), whose own notification would otherwise be counted. From
        // "dark" the mode then goes to light and back to dark: two notifications, and the file
        // ends with "dark" again.
        QSignalSpy changed(&theme, &ThemeProvider::changed);
        waitForTask(theme.toggle());
        waitForTask(theme.toggle());
        QCOMPARE(theme.themeMode(), mode);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(readPrefs().value(QStringLiteral("theme_mode")).toString(), start);
    }

    void requestToggleFromViewsTogglesAndStores()
    {
        auto storage = openStorage();
        ThemeProvider theme(storage.get());
        waitForTask(theme.init());
        QSignalSpy changed(&theme, &ThemeProvider::changed);
        theme.requestToggle();
        // requestToggle() gives the caller no task to wait for. The signal may already have
        // arrived when it returns, and wait() would then sit out its timeout for a second one, so
        // the count is looked at first. Since storing precedes notifying, the file can be read
        // straight afterwards.
        QVERIFY(changed.count() == 1 || changed.wait());
        QCOMPARE(theme.themeMode(), Mode::Light);
        QCOMPARE(readPrefs().value(QStringLiteral("theme_mode")).toString(), QStringLiteral("light"));
    }

    void storeFailureReachesCallerWithoutNotifying()
    {
        // The preference file's folder cannot be made: a plain file stands in
        // its way (permissions would not stop a test run as root).
        QFile blocker(m_home->path() + QStringLiteral("/blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // Closing leaves an empty plain file named "blocked", so the path below it,
        // "/blocked/preferences.json", can be neither created nor opened.
        blocker.close();
        StorageService storage(&m_vault, m_home->path() + QStringLiteral("/blocked/preferences.json"));
        waitForTask(storage.init());
        ThemeProvider theme(&storage);
        waitForTask(theme.init());
        QSignalSpy changed(&theme, &ThemeProvider::changed);
        bool threw = false;
        // Waiting for the task passes on the exception raised while storing, so a view that awaits
        // setThemeMode() can learn of the failure, whereas observers of changed() hear nothing.
        try {
            waitForTask(theme.setThemeMode(Mode::Light));
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(theme.themeMode(), Mode::Light); // memory changed first
        QCOMPARE(changed.count(), 0);             // but nobody was told
    }
};

QTEST_GUILESS_MAIN(TestThemeProvider)
#include "tst_themeprovider.moc"
