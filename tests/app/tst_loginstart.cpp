// The start at log-in through the real autostart folder of a temporary home:
// the entry written for this program, its state read back from the file as
// the user or a desktop's settings may have left it, and a folder that
// cannot be written. On Windows, the Run value of the user's registry.
#include "appidentity.h"
#include "loginstart.h"
#include "testhome.h"
#include "testplatform.h"
#include "utils/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

class TestLoginStart : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;

    QString entryPath() const
    {
        return m_home->path() + QStringLiteral("/.config/autostart/") +
               QString::fromLatin1(AppIdentity::kAppId) + QStringLiteral(".desktop");
    }
    QByteArray entry() const
    {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeEntry(const QByteArray &content)
    {
        QFile file(entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TestHome>();
        if (TestPlatform::foldersFollowTheEnvironment())
            QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                     m_home->path() + QStringLiteral("/.config"));
    }
    void cleanup() { m_home.reset(); }

    // The value under the user's Run key holds this program's path, quoted
    // (it may hold spaces), and the argument that opens it in the tray; an
    // emptied value is off, as the user may have left it.
    void runValueIsWrittenAndRemoved()
    {
        if (!TestPlatform::isWindows())
            QSKIP("the Run value of the registry is Windows's");
        QSettings run(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                      QSettings::NativeFormat);
        const QString name = QStringLiteral("Kelvane");
        // The user's own choice is put back afterwards.
        const QVariant before = run.value(name);
        run.remove(name);
        run.sync();
        QVERIFY(!LoginStart::isEnabled());

        LoginStart::setEnabled(true);
        QVERIFY(LoginStart::isEnabled());
        run.sync();
        const QString expected = QLatin1Char('"') +
                                 QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) +
                                 QStringLiteral("\" --autostart");
        QCOMPARE(run.value(name).toString(), expected);
        QVERIFY(expected.contains(QLatin1Char('\\')));
        LoginStart::setEnabled(true);
        run.sync();
        QCOMPARE(run.value(name).toString(), expected);

        run.setValue(name, QString());
        run.sync();
        QVERIFY(!LoginStart::isEnabled());

        LoginStart::setEnabled(false);
        run.sync();
        QVERIFY(!run.contains(name));
        QVERIFY(!LoginStart::isEnabled());
        LoginStart::setEnabled(false);
        QVERIFY(!LoginStart::isEnabled());

        if (before.isValid())
            run.setValue(name, before);
    }

    void entryIsWrittenAndRemoved()
    {
        if (!TestPlatform::foldersFollowTheEnvironment())
            QSKIP("the autostart entry is the XDG desktops'");
        QVERIFY(!LoginStart::isEnabled());
        LoginStart::setEnabled(true);
        QVERIFY(LoginStart::isEnabled());
        const QByteArray written = entry();
        QVERIFY(written.startsWith("[Desktop Entry]\n"));
        QVERIFY(written.contains("\nType=Application\n"));
        QVERIFY(written.contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() +
                                 " --autostart\n"));
        QVERIFY(written.contains("\nIcon=" + QByteArray(AppIdentity::kAppId) + "\n"));

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess check;
            check.setProcessChannelMode(QProcess::MergedChannels);
            check.start(validator, {entryPath()});
            QVERIFY(check.waitForFinished(10000));
            QVERIFY2(check.exitCode() == 0, check.readAll().constData());
        }

        // Asked twice, the same entry; switched off twice, nothing left.
        LoginStart::setEnabled(true);
        QCOMPARE(entry(), written);
        LoginStart::setEnabled(false);
        QVERIFY(!QFile::exists(entryPath()));
        QVERIFY(!LoginStart::isEnabled());
        LoginStart::setEnabled(false);
        QVERIFY(!LoginStart::isEnabled());
    }

    // What the user or the desktop's start-up settings did to the entry is
    // what counts; turning it on again writes it whole.
    void stateIsReadFromTheEntry_data()
    {
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("hidden") << QByteArray("Hidden=true\n") << false;
        QTest::newRow("switched off by GNOME") << QByteArray("X-GNOME-Autostart-enabled=false\n") << false;
        QTest::newRow("a key of another program") << QByteArray("X-KDE-autostart-phase=2\n") << true;
    }
    void stateIsReadFromTheEntry()
    {
        if (!TestPlatform::foldersFollowTheEnvironment())
            QSKIP("the autostart entry is the XDG desktops'");
        QFETCH(QByteArray, change);
        QFETCH(bool, enabled);
        LoginStart::setEnabled(true);
        const QByteArray written = entry();
        QByteArray edited = written;
        edited.replace("X-GNOME-Autostart-enabled=true\n", "");
        writeEntry(edited + change);
        QCOMPARE(LoginStart::isEnabled(), enabled);
        LoginStart::setEnabled(true);
        QVERIFY(LoginStart::isEnabled());
        QCOMPARE(entry(), written);

        QVERIFY(QFile::remove(entryPath()));
        QVERIFY(!LoginStart::isEnabled());
    }

    void folderThatCannotBeMadeSaysWhy()
    {
        if (!TestPlatform::foldersFollowTheEnvironment())
            QSKIP("the autostart entry is the XDG desktops'");
        // A file where the autostart folder belongs.
        QVERIFY(QDir().mkpath(m_home->path() + QStringLiteral("/.config")));
        QFile blocker(m_home->path() + QStringLiteral("/.config/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        try {
            LoginStart::setEnabled(true);
            QFAIL("expected an error");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("/.config/autostart/")), qPrintable(e.text()));
        }
        QVERIFY(!LoginStart::isEnabled());
    }
};

QTEST_GUILESS_MAIN(TestLoginStart)
#include "tst_loginstart.moc"
