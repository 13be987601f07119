// The desktop notifications of this platform, over the test's private
// session bus, against a stand-in notification service that records every
// Notify call and can "click" a notification: what goes over the bus, the
// click coming back, and a desktop without any service.
#include "appidentity.h"
#include "desktopnotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The stand-in service as a process of its own.
class StandIn
{
public:
    explicit StandIn(const QStringList &options = {})
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(
            QStringList{QStringLiteral(KELVANE_DESKTOP_STANDIN), QStringLiteral("--record"), recordPath()} +
            options);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~StandIn()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool waitReady()
    {
        for (int i = 0; i < 100 && !m_output.contains("ready"); ++i) {
            m_process.waitForReadyRead(100);
            m_output += m_process.readAll();
        }
        return m_output.contains("ready");
    }

    QString recordPath() const { return m_dir.filePath(QStringLiteral("record.jsonl")); }

    QList<QJsonObject> notifyCalls() const
    {
        QList<QJsonObject> calls;
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject call = QJsonDocument::fromJson(line).object();
            // Other tests on the same bus may notify too.
            if (call.value(QStringLiteral("method")).toString() == QLatin1String("Notify") &&
                call.value(QStringLiteral("pid")).toInteger() == QCoreApplication::applicationPid())
                calls << call;
        }
        return calls;
    }

    // What a click on the notification does at a real server.
    void click(uint id, const QString &action)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/kelvane/test"),
            QStringLiteral("org.kelvane.test.DesktopStandIn"), QStringLiteral("Click"));
        call << id << action;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
};
} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus: run through scripts/test.sh");
    }

    void notificationCarriesTitleTextAndItsClick()
    {
        StandIn service;
        QVERIFY(service.waitReady());
        auto notifier = DesktopNotifier::forThisDesktop(nullptr);
        QSignalSpy activated(notifier.get(), &DesktopNotifier::activated);

        const QString text = QStringLiteral("上传失败 R&D <草稿>.txt: HTTP 403 AccessDenied");
        notifier->show(QStringLiteral("task-1"), QStringLiteral("文档备份"), text);
        QTRY_COMPARE(service.notifyCalls().size(), 1);
        const QJsonObject first = service.notifyCalls().at(0);
        const QString appId = QString::fromLatin1(AppIdentity::kAppId);
        QCOMPARE(first.value(QStringLiteral("app_name")).toString(), QStringLiteral("Kelvane"));
        QCOMPARE(first.value(QStringLiteral("summary")).toString(), QStringLiteral("文档备份"));
        // This service reads bodies as plain text: the text goes as it is.
        QCOMPARE(first.value(QStringLiteral("body")).toString(), text);
        QCOMPARE(first.value(QStringLiteral("replaces_id")).toInt(), 0);
        QCOMPARE(first.value(QStringLiteral("app_icon")).toString(), appId);
        QCOMPARE(
            first.value(QStringLiteral("hints")).toObject().value(QStringLiteral("desktop-entry")).toString(),
            appId);
        QVERIFY(first.value(QStringLiteral("actions")).toArray().contains(QStringLiteral("default")));
        const uint firstId = first.value(QStringLiteral("id")).toInt();

        // The same task again takes the place of its earlier notification;
        // another task gets one of its own.
        notifier->show(QStringLiteral("task-1"), QStringLiteral("文档备份"),
                       QStringLiteral("同步失败: again"));
        QTRY_COMPARE(service.notifyCalls().size(), 2);
        QCOMPARE(service.notifyCalls().at(1).value(QStringLiteral("replaces_id")).toInt(), int(firstId));
        notifier->show(QStringLiteral("task-2"), QStringLiteral("照片同步"),
                       QStringLiteral("同步失败: other"));
        QTRY_COMPARE(service.notifyCalls().size(), 3);
        QCOMPARE(service.notifyCalls().at(2).value(QStringLiteral("replaces_id")).toInt(), 0);
        const uint secondId = service.notifyCalls().at(2).value(QStringLiteral("id")).toInt();
        QVERIFY(secondId != firstId);

        // A click gives the task back; a notification of another program,
        // or an action other than the click itself, gives nothing.
        service.click(secondId + 100, QStringLiteral("default"));
        service.click(firstId, QStringLiteral("dismiss"));
        service.click(secondId, QStringLiteral("default"));
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("task-2"));
        // Time itself: no second activation comes late.
        QTest::qWait(200);
        QCOMPARE(activated.count(), 1);

        // Once closed (the click closed it), a new one does not replace it.
        notifier->show(QStringLiteral("task-2"), QStringLiteral("照片同步"),
                       QStringLiteral("同步失败: third"));
        QTRY_COMPARE(service.notifyCalls().size(), 4);
        QCOMPARE(service.notifyCalls().at(3).value(QStringLiteral("replaces_id")).toInt(), 0);
    }

    void markupIsEscapedWhereBodiesAreMarkup()
    {
        StandIn service({QStringLiteral("--markup")});
        QVERIFY(service.waitReady());
        auto notifier = DesktopNotifier::forThisDesktop(nullptr);
        notifier->show(QStringLiteral("task-1"), QStringLiteral("R&D"),
                       QStringLiteral("上传失败 R&D <草稿>.txt: \"quoted\""));
        QTRY_COMPARE(service.notifyCalls().size(), 1);
        QCOMPARE(service.notifyCalls().at(0).value(QStringLiteral("body")).toString(),
                 QStringLiteral("上传失败 R&amp;D &lt;草稿&gt;.txt: &quot;quoted&quot;"));
        // The title is never markup.
        QCOMPARE(service.notifyCalls().at(0).value(QStringLiteral("summary")).toString(),
                 QStringLiteral("R&D"));
    }

    // A desktop without a notification service: nothing breaks, nothing is
    // kept back, and a service that starts later is found.
    void noServiceThenOneThatStartsLater()
    {
        auto notifier = DesktopNotifier::forThisDesktop(nullptr);
        notifier->show(QStringLiteral("task-1"), QStringLiteral("文档备份"),
                       QStringLiteral("同步失败: lost"));
        // Time for the bus to refuse that call; nothing of it may come
        // through once a service is there.
        QTest::qWait(500);

        StandIn service;
        QVERIFY(service.waitReady());
        notifier->show(QStringLiteral("task-1"), QStringLiteral("文档备份"),
                       QStringLiteral("同步失败: seen"));
        QTRY_COMPARE(service.notifyCalls().size(), 1);
        QCOMPARE(service.notifyCalls().at(0).value(QStringLiteral("body")).toString(),
                 QStringLiteral("同步失败: seen"));
        QTest::qWait(200); // time itself: the lost one does not follow
        QCOMPARE(service.notifyCalls().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
