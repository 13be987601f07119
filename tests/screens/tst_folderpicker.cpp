// How "浏览" finds a folder, over a real (private) session bus: the desktop
// portal's dialog when a portal there can choose folders, asked as the real
// xdg-desktop-portal is asked, and the program's own picker otherwise or
// when the portal fails. The portal here is a stand-in on its own bus
// connection that records each request and answers as the test says.
#include "tasks/folderpicker.h"
#include "tasks/portalfolderchooser.h"
#include "taskwait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// The portal below registers under the name and path that desktop portals use, so the picker finds
// it by its ordinary lookup.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Plays the portal's side of the exchange: OpenFile records its arguments and returns a request
// handle, and a Response signal follows on that handle's path. The class info gives the exported
// slots and properties the interface name that callers address.
class StandInPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    // The first three lead to a Response with code 0, 1 or 2. The last sends no Response at all:
    // the service name leaves the bus instead.
    enum class Answer { choose, cancel, fail, vanish };

    // Uses a named connection of its own, so requests travel over the bus as they would between
    // two processes. The object is exported before the name is claimed, so whoever sees the name
    // finds the object ready to answer.
    explicit StandInPortal(uint version)
        : m_version(version),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in portal")))
    {
        m_bus.registerObject(kPortalPath, this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        m_registered = m_bus.registerService(kPortal);
    }
    // Frees the name and closes the named connection, so that the next test can start with no
    // portal or register one with another version.
    ~StandInPortal() override
    {
        m_bus.unregisterService(kPortal);
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in portal"));
    }

    // False when the name could not be claimed, for example because another portal on the bus
    // already owns it. Tests check this first, as their requests would otherwise reach something
    // else.
    bool registered() const { return m_registered; }
    // Exported as the D-Bus property "version". The choice of dialog depends on it: 3 is enough
    // for choosing folders, 2 is not.
    uint version() const { return m_version; }

    // Read when the delayed answer is made, not when the request comes in. The tests set it before
    // they open the picker.
    Answer answer = Answer::choose;
    QString chosenUri;
    // Counts every OpenFile call, while the fields below keep the arguments of the latest one.
    int calls = 0;
    QString parentWindow;
    QString title;
    QVariantMap options;

public Q_SLOTS:
    // The last parameter is not part of the D-Bus signature. Qt fills it with the incoming
    // message, which is needed to learn who is calling.
    QDBusObjectPath OpenFile(const QString &parent, const QString &dialogTitle, const QVariantMap &opts,
                             const QDBusMessage &message)
    {
        ++calls;
        parentWindow = parent;
        title = dialogTitle;
        options = opts;
        // Builds the sender part of the handle as portals do: ":1.42" loses its colon and becomes
        // "1_42". With the token it sent itself, the caller can work out the whole path beforehand
        // and listen for the Response before the call returns.
        const QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                   .arg(sender, opts.value(QStringLiteral("handle_token")).toString());
        // The user answers later, after the request's handle has gone back.
        QTimer::singleShot(20, this, [this, handle] {
            // No Response follows in this case, so the picker must notice that the service is gone
            // or it would wait on.
            if (answer == Answer::vanish) {
                m_bus.unregisterService(kPortal);
                return;
            }
            QDBusMessage response = QDBusMessage::createSignal(
                handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            const uint code = answer == Answer::choose ? 0 : answer == Answer::cancel ? 1 : 2;
            // Stays empty for a cancelled or failed request but is still sent, because the signal
            // carries a code and a map whatever the outcome.
            QVariantMap results;
            if (answer == Answer::choose)
                results.insert(QStringLiteral("uris"), QStringList{chosenUri});
            response << code << results;
            m_bus.send(response);
        });
        // The same path the Response is sent from, which is how the caller matches the answer to
        // its request.
        return QDBusObjectPath(handle);
    }

private:
    uint m_version;
    QDBusConnection m_bus;
    bool m_registered = false;
};

} // namespace

class TestFolderPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other tests, and a failure here stops them all: without a session bus
    // neither the portal nor the picker's request for it could work.
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test runs on a session bus of its own");
    }

    // Version 3 is the lowest that counts as able to choose folders, and version 2 falls back to
    // none. The last row has a portal that would do, and the request for the program's own picker
    // still wins over it.
    void theDialogFollowsWhatTheDesktopOffers_data()
    {
        QTest::addColumn<int>("portalVersion"); // 0: no portal on the bus
        QTest::addColumn<bool>("forceOwn");
        QTest::addColumn<int>("expected");
        QTest::newRow("no portal") << 0 << false << int(DesktopFolderDialog::none);
        QTest::newRow("portal that chooses folders") << 3 << false << int(DesktopFolderDialog::portal);
        QTest::newRow("portal too old for folders") << 2 << false << int(DesktopFolderDialog::none);
        QTest::newRow("own picker asked for") << 4 << true << int(DesktopFolderDialog::none);
    }
    // Checks the decision alone first and then a whole _open() in the same surroundings, so that
    // the picker is seen to act on what desktopFolderDialog() reports.
    void theDialogFollowsWhatTheDesktopOffers()
    {
        QFETCH(int, portalVersion);
        QFETCH(bool, forceOwn);
        QFETCH(int, expected);
        // Stays null for version 0, which leaves the bus without a portal. The later uses of it
        // test for that.
        std::unique_ptr<StandInPortal> portal;
        if (portalVersion > 0) {
            portal = std::make_unique<StandInPortal>(uint(portalVersion));
            QVERIFY(portal->registered());
        }
        if (forceOwn)
            qputenv("KELVANE_FOLDER_PICKER", "own");
        // The offscreen platform has no native dialog, as a bare Linux desktop.
        QCOMPARE(int(waitForTask(desktopFolderDialog())), expected);
        qunsetenv("KELVANE_FOLDER_PICKER");

        FolderPicker picker;
        QSignalSpy own(&picker, &FolderPicker::ownPickerNeeded);
        QSignalSpy chosen(&picker, &FolderPicker::chosen);
        if (portal)
            portal->chosenUri = QUrl::fromLocalFile(QDir::tempPath()).toString();
        // The variable was cleared after the first half, so it is set again here. It has to stay
        // set until the task has ended, and is then removed so that the next row starts without
        // it.
        if (forceOwn)
            qputenv("KELVANE_FOLDER_PICKER", "own");
        waitForTask(picker._open(QString(), QString()));
        qunsetenv("KELVANE_FOLDER_PICKER");
        // Exactly one of the two signals may come: a chosen folder from the portal, or the request
        // to show the program's own picker.
        QCOMPARE(own.count() + chosen.count(), 1);
        QCOMPARE(chosen.count(), expected == int(DesktopFolderDialog::portal) ? 1 : 0);
        // The field was empty, so the program's own picker is told to start at the home folder.
        if (own.count())
            QCOMPARE(own.first().at(0).toString(), QDir::toNativeSeparators(QDir::homePath()));
        // The portal is called once when it is used and not at all otherwise, even if one that is
        // too old, or not wanted, is on the bus.
        QCOMPARE(portal ? portal->calls : 0, chosen.count());
        QVERIFY(!picker.busy());
    }

    // What the portal is asked, and each way it can answer.
    void thePortalIsAskedForAFolder_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("chosen"); // the path handed to the editor, if any
        QTest::addColumn<bool>("ownPicker"); // the portal failed: the program's own picker instead
        // The blank, the Chinese characters and the "#" all change form in a URI, so the path
        // comes back intact only if it is decoded fully.
        const QString odd = QStringLiteral("/tmp/a b/文件夹 #1");
        QTest::newRow("chosen") << int(StandInPortal::Answer::choose) << QDir::toNativeSeparators(odd)
                                << false;
        // Cancelling is an answer and not a failure: no path is handed over, and the program's own
        // picker must not open after it.
        QTest::newRow("cancelled") << int(StandInPortal::Answer::cancel) << QString() << false;
        QTest::newRow("failed") << int(StandInPortal::Answer::fail) << QString() << true;
        QTest::newRow("portal gone") << int(StandInPortal::Answer::vanish) << QString() << true;
    }
    void thePortalIsAskedForAFolder()
    {
        QFETCH(int, answer);
        QFETCH(QString, chosen);
        QFETCH(bool, ownPicker);
        StandInPortal portal(4);
        QVERIFY(portal.registered());
        portal.answer = StandInPortal::Answer(answer);
        // Fully encoded, the blank becomes %20 and the "#" becomes %23. Left bare, the "#" would
        // start a fragment and cut the path short. The folder need not exist, as this portal only
        // sends the text back.
        portal.chosenUri =
            QUrl::fromLocalFile(QStringLiteral("/tmp/a b/文件夹 #1")).toString(QUrl::FullyEncoded);
        QTemporaryDir current;
        // The separator at the end must be gone from the folder the portal is asked for and from
        // the one given to the program's own picker.
        const QString field = current.path() + QStringLiteral("/"); // as the field may hold it

        FolderPicker picker;
        picker.setTitle(QStringLiteral("选择本地同步文件夹"));
        QSignalSpy own(&picker, &FolderPicker::ownPickerNeeded);
        QSignalSpy picked(&picker, &FolderPicker::chosen);
        // The spies are connected before _open(), so the first change to busy is counted too.
        QSignalSpy busy(&picker, &FolderPicker::busyChanged);
        waitForTask(picker._open(field, QStringLiteral("x11:4a0001d")));

        QCOMPARE(portal.calls, 1);
        QCOMPARE(portal.title, QStringLiteral("选择本地同步文件夹"));
        QCOMPARE(portal.parentWindow, QStringLiteral("x11:4a0001d"));
        QCOMPARE(portal.options.value(QStringLiteral("directory")).toBool(), true);
        QCOMPARE(portal.options.value(QStringLiteral("modal")).toBool(), true);
        // Opens at the field's folder, as the portal wants it: bytes ending in zero.
        QCOMPARE(portal.options.value(QStringLiteral("current_folder")).toByteArray(),
                 QFile::encodeName(current.path()) + QByteArray(1, '\0'));

        // Over the four rows, "chosen" comes once for the first alone and the program's own picker
        // is asked for in the last two. A cancelled dialog gives neither.
        QCOMPARE(picked.count(), chosen.isEmpty() ? 0 : 1);
        if (!chosen.isEmpty())
            QCOMPARE(picked.first().at(0).toString(), chosen);
        QCOMPARE(own.count(), ownPicker ? 1 : 0);
        // The fallback starts at the folder the portal was asked to open at, so a portal failure
        // does not lose the user's place.
        if (ownPicker)
            QCOMPARE(own.first().at(0).toString(), QDir::toNativeSeparators(current.path()));
        QCOMPARE(busy.count(), 2); // busy while the portal's dialog was open, then free again
        QVERIFY(!picker.busy());
    }

    // The first dialog is left open while open() is called again. One request at the portal and
    // one chosen folder show that the second press neither started a dialog nor disturbed the
    // first.
    void aSecondPressWhileTheDialogIsOpenIsIgnored()
    {
        StandInPortal portal(3);
        QVERIFY(portal.registered());
        portal.chosenUri = QUrl::fromLocalFile(QDir::tempPath()).toString();
        FolderPicker picker;
        QSignalSpy picked(&picker, &FolderPicker::chosen);
        auto first = picker._open(QString(), QString());
        // The second press must fall within the first request, so the test waits until the picker
        // says it is busy.
        QTRY_VERIFY(picker.busy());
        picker.open(QString(), nullptr);
        // The task is moved into the wait, so "first" must not be used after this line.
        waitForTask(std::move(first));
        QCOMPARE(portal.calls, 1);
        QCOMPARE(picked.count(), 1);
    }

    // A field that names an existing folder is where the picker starts. Empty, blank, vanished or
    // non-folder fields lead to the home folder, not to the nearest parent that exists.
    void theStartFolder_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("atField");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blank") << QStringLiteral("  ") << false;
        QTest::newRow("a folder") << QStringLiteral("folder") << true;
        QTest::newRow("a folder with a trailing separator") << QStringLiteral("folder/") << true;
        QTest::newRow("gone") << QStringLiteral("gone") << false;
        QTest::newRow("a file") << QStringLiteral("file.txt") << false;
    }
    void theStartFolder()
    {
        QFETCH(QString, field);
        QFETCH(bool, atField);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QFile file(dir.filePath(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Blank fields are passed on as they are; with the temporary folder put in front they
        // would no longer be blank. Other rows become full paths, so "folder/" turns into the
        // temporary folder's path followed by "/folder/".
        const QString typed = field.trimmed().isEmpty() ? field : dir.path() + QLatin1Char('/') + field;
        // Both spellings of the folder expect the same result, without a separator at the end.
        QCOMPARE(
            FolderPicker::startFolder(typed),
            QDir::toNativeSeparators(atField ? dir.filePath(QStringLiteral("folder")) : QDir::homePath()));
    }
};

// Runs with a GUI application and so with a platform plugin, which the question of a native dialog
// refers to.
QTEST_MAIN(TestFolderPicker)
#include "tst_folderpicker.moc"
