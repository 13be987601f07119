// Desktop entry rules: command lines written into Exec come out of a real
// launcher (GLib's, through "gio launch") exactly as given, and switched-off
// entries are told apart from live ones.
#include "utils/desktopentry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Checks DesktopEntry from two sides: the text that execValue builds for a command line, and the
// verdict isSwitchedOff gives on an entry's content. Qt Test runs each test slot once per row of
// the slot with the same name plus "_data", and QFETCH finds a value by its column name and type,
// so both must agree. The launcher test closes the loop by writing execValue's result into an
// entry, having gio start it, and comparing what the started script recorded with the list that
// went in.
class TestDesktopEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The row with a dollar and a backslash shows both escaping layers: /a$b\c becomes "/a\$b\\c"
    // for the quoting, then each backslash is doubled for the file, giving "/a\\$b\\\\c".
    void execValueText_data()
    {
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringList{QStringLiteral("/usr/bin/kelvane"),
                                              QStringLiteral("--autostart")}
                               << QStringLiteral("/usr/bin/kelvane --autostart");
        QTest::newRow("space") << QStringList{QStringLiteral("/opt/my apps/kelvane")}
                               << QStringLiteral("\"/opt/my apps/kelvane\"");
        // Inside quotes a backslash is escaped for the quoting, and that
        // pair again for the file's string escapes.
        QTest::newRow("dollar and backslash")
            << QStringList{QStringLiteral("/a$b\\c")} << QStringLiteral("\"/a\\\\$b\\\\\\\\c\"");
        // A percent sign is doubled so that a literal %u is not taken for a field code; on its own
        // it does not call for quotes.
        QTest::newRow("percent") << QStringList{QStringLiteral("/x/50%"), QStringLiteral("%u")}
                                 << QStringLiteral("/x/50%% %%u");
        // Without the quotes an empty argument would vanish between the spaces.
        QTest::newRow("empty argument")
            << QStringList{QStringLiteral("/bin/k"), QString()} << QStringLiteral("/bin/k \"\"");
    }
    void execValueText()
    {
        QFETCH(QStringList, commandLine);
        QFETCH(QString, exec);
        QCOMPARE(DesktopEntry::execValue(commandLine), exec);
    }

    // A program at a path full of what shells and launchers treat specially
    // is started with exactly its arguments. (GLib looks the program up
    // before it expands %%, so only arguments carry a percent sign here.)
    void realLauncherPassesArgumentsThrough_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << QStringLiteral("bin") << QStringList{QStringLiteral("--autostart")};
        QTest::newRow("spaces and quotes")
            << QStringLiteral("my apps/it's \"here\"") << QStringList{QStringLiteral("--autostart")};
        QTest::newRow("shell characters")
            << QStringLiteral("a $HOME `x` \\ b; c & d | e (f) *?#~<>")
            << QStringList{QStringLiteral("--autostart"), QStringLiteral("50% of $PATH")};
        QTest::newRow("chinese") << QStringLiteral("同步 工具")
                                 << QStringList{QStringLiteral("--autostart"), QStringLiteral("a\\b \"c\"")};
    }
    void realLauncherPassesArgumentsThrough()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, arguments);
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty())
            QSKIP("gio (libglib2.0-bin) is not installed");
        QTemporaryDir dir;
        // One row's folder contains a slash, so two levels may have to be created.
        QVERIFY(QDir().mkpath(dir.filePath(folder)));
        const QString program = dir.filePath(folder + QStringLiteral("/record-arguments"));
        const QString record = dir.filePath(QStringLiteral("arguments.txt"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes its own path and then its arguments, one per line, so no test value
        // may contain a newline. The rename at the end makes the record appear only once it is
        // complete.
        script.write(
            "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$KELVANE_RECORD\".part\n"
            "mv \"$KELVANE_RECORD\".part \"$KELVANE_RECORD\"\n");
        // Linux refuses to execute a file that is still open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const QString entryPath = dir.filePath(QStringLiteral("test.desktop"));
        QFile entry(entryPath);
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Test\nExec=" +
                    DesktopEntry::execValue(QStringList{program} + arguments).toUtf8() + "\n");
        entry.close();

        QProcess launch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The record's path travels in the environment, which leaves the argument list exactly as
        // the row gives it.
        env.insert(QStringLiteral("KELVANE_RECORD"), record);
        launch.setProcessEnvironment(env);
        launch.start(gio, {QStringLiteral("launch"), entryPath});
        QVERIFY(launch.waitForFinished(10000));
        // Comparing with an empty string prints gio's own message when the launch fails.
        QCOMPARE(QString::fromLocal8Bit(launch.readAllStandardError()), QString());
        // gio can exit before the launched script has finished, so the record is polled for.
        QTRY_VERIFY(QFile::exists(record));
        QFile out(record);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QStringList got = QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'));
        got.removeLast(); // after the last newline
        // The first recorded line is $0, the script's full path, so this also checks that the
        // folder name survived.
        QCOMPARE(got, QStringList{program} + arguments);
    }

    void switchedOff_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("off");
        // Ends in a newline, so a key appended by a row starts its own line within the [Desktop
        // Entry] group.
        const QByteArray head = "[Desktop Entry]\nType=Application\nExec=kelvane --autostart\n";
        QTest::newRow("live") << head << false;
        QTest::newRow("hidden") << head + "Hidden=true\n" << true;
        QTest::newRow("hidden false") << head + "Hidden=false\n" << false;
        // Either key is enough to switch an entry off, but with opposite values: Hidden by true,
        // this one by false.
        QTest::newRow("gnome disabled") << head + "X-GNOME-Autostart-enabled=false\n" << true;
        QTest::newRow("gnome enabled") << head + "X-GNOME-Autostart-enabled=true\n" << false;
        QTest::newRow("spaces around") << head + "Hidden = true \n" << true;
        // The same key counts only inside [Desktop Entry]; here it belongs to an action's group.
        QTest::newRow("other group") << head + "[Desktop Action x]\nHidden=true\n" << false;
        QTest::newRow("comment") << head + "#Hidden=true\n" << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }
    void switchedOff()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, off);
        QCOMPARE(DesktopEntry::isSwitchedOff(content), off);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
