/*
 * Asks the desktop portal for a folder over D-Bus. available() reads the version of the portal's
 * file chooser, and choose() carries one dialog from request to answer. The reply to OpenFile
 * brings just the path of a request object; the user's choice follows later as a Response signal
 * on that path. So choose() listens first, then calls, then suspends until its ResponseReceiver
 * emits answered(), and turns the code and the uris into a Result.
 */
#include "portalfolderchooser.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QRandomGenerator>
#include <QUrl>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// Receives the portal's one answer to a request.
class ResponseReceiver : public QObject
{
    Q_OBJECT
public:
    // Starts as 2, a code choose() treats as failure.
    uint response = 2;
    QVariantMap results;
public Q_SLOTS:
    void handle(uint code, const QVariantMap &values)
    {
        // Both values are stored before answered(), because the signal resumes choose(), which
        // reads them.
        response = code;
        results = values;
        Q_EMIT answered();
    }
Q_SIGNALS:
    void answered();
};

// The list may arrive still marshalled or already as strings. A missing key gives an empty list.
QStringList urisOf(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>()) {
        QStringList uris;
        value.value<QDBusArgument>() >> uris;
        return uris;
    }
    return value.toStringList();
}

} // namespace

PortalFolderChooser::PortalFolderChooser(QDBusConnection bus) : m_bus(std::move(bus)) {}

QCoro::Task<bool> PortalFolderChooser::available()
{
    if (!m_bus.isConnected())
        co_return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kFileChooser << QStringLiteral("version");
    // A portal that is installed but not yet running is started by the bus;
    // give it a moment, not the default 25 seconds.
    const QDBusMessage reply = co_await m_bus.asyncCall(get, 3000);
    // An error reply, a timeout included, counts as no portal.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    // Get wraps the property in a variant, hence the double unpacking. A value of another kind
    // turns into 0 and fails the version test.
    const uint version = reply.arguments().first().value<QDBusVariant>().variant().toUInt();
    co_return version >= 3;
}

QCoro::Task<PortalFolderChooser::Result> PortalFolderChooser::choose(QString title, QString startFolder,
                                                                     QString parentWindow)
{
    // The request's object path is known before the call, so its answer
    // cannot slip by before we listen for it.
    const QString token = QStringLiteral("kelvane%1").arg(QRandomGenerator::global()->generate());
    // The portal builds the path from the caller's bus name: ":1.42" becomes "1_42", and with the
    // token "kelvane7" the path ends in "/request/1_42/kelvane7".
    const QString sender = m_bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    QString requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // Lives in the coroutine's frame, so it stays valid across the waits. Its destruction also
    // ends its D-Bus connections on the early returns.
    ResponseReceiver receiver;
    const auto listen = [&](const QString &path) {
        return m_bus.connect(kService, path, kRequest, QStringLiteral("Response"), &receiver,
                             SLOT(handle(uint, QVariantMap)));
    };
    listen(requestPath);

    QDBusMessage open =
        QDBusMessage::createMethodCall(kService, kPath, kFileChooser, QStringLiteral("OpenFile"));
    QByteArray folder = QFile::encodeName(QDir::fromNativeSeparators(startFolder));
    folder.append('\0'); // the portal takes the folder as a zero-ended byte string
    // handle_token must be the token used in requestPath, or the answer comes on another path.
    const QVariantMap options{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("modal"), true},
        {QStringLiteral("directory"), true},
        {QStringLiteral("current_folder"), folder},
        {QStringLiteral("accept_label"), QStringLiteral("选择")},
    };
    open << parentWindow << title << options;
    // This waits for the request's path, not for the user, so the default timeout does not limit
    // how long the dialog may stay open.
    const QDBusMessage reply = co_await m_bus.asyncCall(open);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return Result{Outcome::failed, {}, reply.errorMessage()};
    // Portals older than the handle_token option answer on a path of their own.
    const QString handle = reply.arguments().first().value<QDBusObjectPath>().path();
    // Moves the subscription to the path the portal really uses; requestPath follows, so the
    // disconnect at the end hits the right one.
    if (!handle.isEmpty() && handle != requestPath) {
        m_bus.disconnect(kService, requestPath, kRequest, QStringLiteral("Response"), &receiver,
                         SLOT(handle(uint, QVariantMap)));
        requestPath = handle;
        listen(requestPath);
    }
    // A portal that goes away never answers: count that as a failure.
    QDBusServiceWatcher watcher(kService, m_bus, QDBusServiceWatcher::WatchForUnregistration);
    // Feeding the loss in as code 2 wakes the same wait a real answer would; otherwise the
    // coroutine would stay suspended for good.
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &receiver,
                     [&receiver] { receiver.handle(2, {}); });
    co_await qCoro(&receiver, &ResponseReceiver::answered);
    m_bus.disconnect(kService, requestPath, kRequest, QStringLiteral("Response"), &receiver,
                     SLOT(handle(uint, QVariantMap)));

    // 0 means a folder was chosen, 1 that the user cancelled; other codes are failures.
    if (receiver.response == 1)
        co_return Result{Outcome::cancelled, {}, {}};
    if (receiver.response != 0)
        co_return Result{Outcome::failed, {}, QStringLiteral("portal answered %1").arg(receiver.response)};
    const QStringList uris = urisOf(receiver.results.value(QStringLiteral("uris")));
    const QUrl url = uris.isEmpty() ? QUrl() : QUrl(uris.first());
    // Also catches an answer without uris, as an empty QUrl is not a local file.
    if (!url.isLocalFile())
        co_return Result{Outcome::failed, {}, QStringLiteral("no local folder in the answer")};
    co_return Result{Outcome::chosen, QDir::toNativeSeparators(url.toLocalFile()), {}};
}

#include "portalfolderchooser.moc"
