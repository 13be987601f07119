// Notifications on Linux desktops: the notification service of the session
// bus (org.freedesktop.Notifications), which every desktop and stand-alone
// notification daemon offers.
#include "desktopnotifier.h"

#include "appidentity.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QVariantMap>
#include <optional>
#include <utility>

// Sends each notification as an asynchronous D-Bus call, so the caller does not wait for the
// service. A notification first joins a queue; the queue goes out once the service has said
// whether it reads markup, and the reply to each call brings the id that ties the notification to
// its key. Later signals from the service carry that id and not the key, so two hashes lead from
// id to key for clicks, and from key to id for replacing.
Q_LOGGING_CATEGORY(lcNotify, "kelvane.notify")

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the notification itself invokes.
const QString kDefaultAction = QStringLiteral("default");

QString escapeMarkup(const QString &text)
{
    return text.toHtmlEscaped();
}
} // namespace

class FreedesktopNotifier : public DesktopNotifier
{
    Q_OBJECT
public:
    // Without a session bus nothing is subscribed, and show() drops its notifications by the same
    // test.
    explicit FreedesktopNotifier(const QDBusConnection &bus) : m_bus(bus)
    {
        if (!m_bus.isConnected())
            return;
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(onNotificationClosed(uint, uint)));
    }

    void show(const QString &key, const QString &title, const QString &text) override
    {
        if (!m_bus.isConnected())
            return;
        m_waiting.append({key, title, text});
        if (m_markup.has_value())
            sendWaiting();
        else
            askCapabilities();
    }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action)
    {
        // The service's signals can also concern other programs' notifications; an id missing from
        // the hash is ignored.
        const auto it = m_keyOfId.constFind(id);
        if (it == m_keyOfId.constEnd() || action != kDefaultAction)
            return;
        Q_EMIT activated(*it);
    }

    void onNotificationClosed(uint id, uint)
    {
        const QString key = m_keyOfId.take(id);
        // The key may already belong to a newer notification: if id 5 closes after the key has
        // moved on to id 8, the entry for 8 must stay, or the next one could not replace it.
        if (m_idOfKey.value(key) == id)
            m_idOfKey.remove(key);
    }

private:
    struct Waiting
    {
        QString key;
        QString title;
        QString text;
    };

    // Whether the service reads bodies as markup decides how a body is
    // written: a path with "&" or "<" must come out as typed.
    void askCapabilities()
    {
        // One question serves the whole queue: three notifications arriving before the answer
        // cause one GetCapabilities call and three Notify calls.
        if (m_asking)
            return;
        m_asking = true;
        const QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            m_asking = false;
            const QDBusPendingReply<QStringList> reply = *w;
            if (reply.isError()) {
                // No service now; the next notification asks again, since
                // one may have started meanwhile.
                qCDebug(lcNotify) << "No notification service:" << reply.error().message();
                // Everything queued is dropped, so old notifications do not pop up when a service
                // appears later.
                m_waiting.clear();
                return;
            }
            m_markup = reply.value().contains(QStringLiteral("body-markup"));
            sendWaiting();
        });
    }

    void sendWaiting()
    {
        const QList<Waiting> waiting = std::exchange(m_waiting, {});
        for (const Waiting &w : waiting)
            send(w);
    }

    // Needs m_markup to hold a value, since it is dereferenced here; sendWaiting() runs only when
    // it does.
    void send(const Waiting &w)
    {
        const QString appId = QString::fromLatin1(AppIdentity::kAppId);
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), appId);
        hints.insert(QStringLiteral("category"), QStringLiteral("transfer.error"));
        // The notification specification wants urgency as a byte, hence uchar rather than int; 1
        // is normal.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
        // The argument types must match the signature of Notify: 0u means there is no notification
        // to replace, and -1 leaves the display time to the service.
        call << QStringLiteral("Kelvane") << m_idOfKey.value(w.key, 0u) << appId << w.title
             << (*m_markup ? escapeMarkup(w.text) : w.text)
             << QStringList{kDefaultAction, QStringLiteral("打开同步日志")} << hints << qint32(-1);
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        const QString key = w.key;
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, key](QDBusPendingCallWatcher *done) {
                    done->deleteLater();
                    const QDBusPendingReply<uint> reply = *done;
                    if (reply.isError()) {
                        qCDebug(lcNotify)
                            << "The notification service refused a notification:" << reply.error().message();
                        // Another service may have taken over, so the next show() asks for the
                        // capabilities again; the refused notification is not repeated.
                        m_markup.reset();
                        return;
                    }
                    const uint id = reply.value();
                    m_keyOfId.insert(id, key);
                    m_idOfKey.insert(key, id);
                });
    }

    QDBusConnection m_bus;
    std::optional<bool> m_markup; // unknown until the service has said
    bool m_asking = false;
    QList<Waiting> m_waiting;
    QHash<uint, QString> m_keyOfId;
    QHash<QString, uint> m_idOfKey;
};

std::unique_ptr<DesktopNotifier> DesktopNotifier::forThisDesktop(QSystemTrayIcon *)
{
    return std::make_unique<FreedesktopNotifier>(QDBusConnection::sessionBus());
}

#include "desktopnotifier_dbus.moc"
