// Start-up through the same steps as the program: window options, loading
// of the shared objects, and the failure page when the stored data is
// damaged (which must then be left exactly as it was).
#include "approot.h"
#include "memoryvault.h"
#include "startup.h"
#include "testhome.h"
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
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}
static QQuickItem *findItem(QQuickWindow *window, const QString &name) { return findItem(window->contentItem(), name); }

class TestStartup : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    MemoryVault m_vault;

    QString prefsPath() const { return m_home->path() + QStringLiteral("/prefs/preferences.json"); }

private Q_SLOTS:
    void initTestCase() { Startup::prepareApplication(); }
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    void windowOpensWithItsOptionsAndContent()
    {
        Startup startup(&m_vault, prefsPath());
        QQuickWindow *window = startup.start();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->title(), QStringLiteral("Kelvane"));
        QCOMPARE(window->size(), QSize(1280, 720));
        QCOMPARE(window->minimumSize(), QSize(900, 600));
        QCOMPARE(window->windowStates(), Qt::WindowNoState);
        QTRY_COMPARE(startup.root()->status(), AppRoot::Status::Ready);
        QTRY_VERIFY(findItem(window, QStringLiteral("mainShell")));
        QVERIFY(findItem(window, QStringLiteral("sideNav")));
        QVERIFY(!findItem(window, QStringLiteral("startupFailurePage")));
        // Nothing stored yet: the dark look, nothing written by starting.
        QVERIFY(startup.root()->themeProvider()->isDark());
        QVERIFY(!QFile::exists(prefsPath()));
    }

    void damagedPreferencesShowFailureAndStayUntouched_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{ \"theme_mode\": \"light\", ");
        QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
        QTest::newRow("theme of another type") << QByteArray("{\"theme_mode\": 5}");
    }
    void damagedPreferencesShowFailureAndStayUntouched()
    {
        QFETCH(QByteArray, content);
        QDir().mkpath(QFileInfo(prefsPath()).absolutePath());
        {
            QFile file(prefsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QDateTime modified = QFileInfo(prefsPath()).lastModified();

        Startup startup(&m_vault, prefsPath());
        QQuickWindow *window = startup.start();
        QVERIFY(window);
        QTRY_COMPARE(startup.root()->status(), AppRoot::Status::Failed);
        QVERIFY(!startup.root()->errorText().isEmpty());
        QTRY_VERIFY(findItem(window, QStringLiteral("startupFailurePage")));
        QVERIFY(!findItem(window, QStringLiteral("mainShell")));
        QVERIFY(window->isVisible());

        QFile file(prefsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        QCOMPARE(QFileInfo(prefsPath()).lastModified(), modified);
    }

    void closingBeforeContentEndsTheProgram()
    {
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
        window->close();
        QCOMPARE(quits, 1);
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
        window.resize(400, 300);
        window.setWindowStates(initial);
        window.show();
        WindowOptions::applyAndShow(&window);
        QCOMPARE(window.windowStates(), Qt::WindowNoState);
        QCOMPARE(window.size(), QSize(1280, 720));
        QCOMPARE(window.minimumSize(), QSize(900, 600));
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
