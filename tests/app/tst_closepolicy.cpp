// Every path of what a close request does, without a window.
#include "closepolicy.h"

#include <QTest>

using ClosePolicy::Action;
// Makes the type known to Qt's meta-type system, through which addColumn and QFETCH store and
// check the values of a column.
Q_DECLARE_METATYPE(ClosePolicy::Action)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestClosePolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs this with onCloseRequested() by the _data suffix and runs that test once per
    // row; the column names must match its QFETCH names.
    void onCloseRequested_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<Action>("expected");
        QTest::newRow("nothing stored asks") << false << "minimize" << true << Action::AskUser;
        // The same action and tray as in the next row, so only the stored flag makes the
        // difference between asking and quitting.
        QTest::newRow("exit kept but not confirmed asks") << false << "exit" << true << Action::AskUser;
        QTest::newRow("stored exit quits") << true << "exit" << true << Action::Quit;
        QTest::newRow("stored exit quits without tray") << true << "exit" << false << Action::Quit;
        QTest::newRow("stored minimize hides") << true << "minimize" << true << Action::HideToTray;
        // Hiding needs a tray to come back from, so without one the window goes to the task bar.
        QTest::newRow("stored minimize, no tray: task bar")
            << true << "minimize" << false << Action::MinimizeToTaskBar;
        // The capital letter makes this a different text from "exit": matching is by exact case,
        // and an unknown text must not quit the program.
        QTest::newRow("unknown stored text hides") << true << "Exit" << true << Action::HideToTray;
    }
    void onCloseRequested()
    {
        QFETCH(bool, stored);
        QFETCH(QString, action);
        QFETCH(bool, tray);
        QFETCH(Action, expected);
        QCOMPARE(ClosePolicy::onCloseRequested(stored, action, tray), expected);
    }

    void afterDialog_data()
    {
        QTest::addColumn<std::optional<QString>>("choice");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<Action>("expected");
        // An empty optional stands for a cancelled dialog, with or without a tray.
        QTest::newRow("cancel stays") << std::optional<QString>() << true << Action::Stay;
        QTest::newRow("cancel stays without tray") << std::optional<QString>() << false << Action::Stay;
        QTest::newRow("exit quits") << std::optional<QString>(QStringLiteral("exit")) << true << Action::Quit;
        QTest::newRow("minimize hides")
            << std::optional<QString>(QStringLiteral("minimize")) << true << Action::HideToTray;
        QTest::newRow("minimize, no tray: task bar")
            << std::optional<QString>(QStringLiteral("minimize")) << false << Action::MinimizeToTaskBar;
    }
    void afterDialog()
    {
        QFETCH(std::optional<QString>, choice);
        QFETCH(bool, tray);
        QFETCH(Action, expected);
        QCOMPARE(ClosePolicy::afterDialog(choice, tray), expected);
    }
};

// Runs the tests without creating an application object, which is enough because the policy
// functions take all they need as arguments.
QTEST_APPLESS_MAIN(TestClosePolicy)
#include "tst_closepolicy.moc"
