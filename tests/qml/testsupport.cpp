/*
 * Runs the real program inside the Qt Quick test process and lets QML tests seed, drive and
 * inspect it. start() builds a fresh Startup over the home, vault and routed network that this
 * object keeps, and stop() takes it down again, so stored data outlives a restart. Helpers that
 * work through the program's providers give an empty result, or do nothing, while no program runs.
 * The preference helpers touch the file directly. QML warnings are gathered by a process-wide
 * message handler into a static list, which stop() turns into a test failure and empties.
 */
#include "testsupport.h"

#include "appidentity.h"
#include "approot.h"
#include "hiddenwindow.h"
#include "serveraccount.h"
#include "startup.h"
#include "taskwait.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>

namespace {

// Warnings of the QML engine seen since the program last stopped: a binding
// gone wrong, an unknown name, a type error, a cycle between singletons.
// They name a QML file or speak of QML or bindings.
QStringList s_qmlWarnings;
// The handler that was installed before this one. Messages are passed on to it, and the destructor
// puts it back. It is static because a Qt message handler is a plain function without an object to
// carry state.
QtMessageHandler s_testLogHandler = nullptr;

// Debug and info messages are not gathered, whatever they say. A warning such as
// "qrc:/Main.qml:12: TypeError" matches by its address, and "Binding loop detected" by the word.
// Gathered or not, a message still goes on to the test log.
void watchForQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QRegularExpression qml(QStringLiteral("\\.qml\\b|qrc:|\\bQML\\b|[Bb]inding"));
    if (type != QtDebugMsg && type != QtInfoMsg && qml.match(message).hasMatch())
        s_qmlWarnings << message;
    if (s_testLogHandler)
        s_testLogHandler(type, context, message);
}

} // namespace

TestSupport::TestSupport(QObject *parent) : QObject(parent)
{
    // Made once the test log is running: what it logs still reaches it.
    s_testLogHandler = qInstallMessageHandler(watchForQmlWarnings);
    // A server that fails to start is only logged here. m_network then stays null, and start()
    // hands that null on to Startup.
    if (m_server.start())
        m_network.reset(createRoutingNetwork(m_server));
    else
        qWarning().noquote() << "The local OSS server did not start:" << m_server.errorString();
}

// The handler goes back before the members are destroyed, so anything logged while a still running
// program is torn down here goes straight to the test log. m_startup is declared after the vault
// and the network it was given, and is therefore destroyed before them.
TestSupport::~TestSupport()
{
    qInstallMessageHandler(s_testLogHandler);
}

QString TestSupport::prefsPath() const
{
    return m_home.path() + QStringLiteral("/.config/Kelvane/preferences.json");
}

QObject *TestSupport::root() const
{
    return m_startup ? m_startup->root() : nullptr;
}

// Because stop() runs first, QML warnings left by the previous run fail the test that calls
// start().
QQuickWindow *TestSupport::start()
{
    stop();
    m_startup = std::make_unique<Startup>(&m_vault, prefsPath(), m_network.get());
    // Connected before the program starts, so that a request to quit made during the start is
    // counted as well.
    connect(m_startup->root(), &AppRoot::quitRequested, this, [this] {
        ++m_quitRequests;
        Q_EMIT quitRequestsChanged();
    });
    QQuickWindow *window = m_startup->start();
    // A parentless object returned from an invokable method would otherwise belong to the
    // JavaScript engine, whose garbage collector could delete the window while the program still
    // uses it.
    QJSEngine::setObjectOwnership(window, QJSEngine::CppOwnership);
    // This is the notify signal of the root property. It comes after m_startup is set, so bindings
    // that read root again find the new program.
    Q_EMIT started();
    return window;
}

void TestSupport::stop()
{
    // Work the program handed to worker threads (a deleted task's digests
    // being forgotten, a folder being listed) ends first: its continuation
    // would otherwise reach a QML engine that is gone.
    QDeadlineTimer deadline(10000);
    // qWait() keeps the event loop turning between the checks, so work that needs the main thread
    // to finish can do so. After ten seconds the shutdown goes ahead even if a worker is still
    // busy.
    while (QThreadPool::globalInstance()->activeThreadCount() > 0 && !deadline.hasExpired())
        QTest::qWait(10);
    // Results that the workers queued for the main thread are delivered now, while the objects
    // they refer to still exist.
    QCoreApplication::processEvents();
    m_startup.reset();
    m_quitRequests = 0;
    Q_EMIT quitRequestsChanged();
    // Every test ends by stopping the program: a QML warning on the way
    // fails the test it happened in.
    if (!s_qmlWarnings.isEmpty()) {
        // The text is taken and the list emptied before the failure is reported, so the same
        // warnings cannot fail the next test too. qFail() records the failure and returns; it does
        // not leave the calling test.
        const QString all = s_qmlWarnings.join(QLatin1Char('\n'));
        s_qmlWarnings.clear();
        QTest::qFail(qPrintable(QStringLiteral("QML warnings:\n") + all), __FILE__, __LINE__);
    }
}

bool TestSupport::hasPreference(const QString &key) const
{
    return preference(key).isValid();
}

// An invalid QVariant stands both for a file that cannot be opened and for a missing key.
// hasPreference() relies on this, so a stored false or empty text still counts as present.
QVariant TestSupport::preference(const QString &key) const
{
    QFile file(prefsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject values = QJsonDocument::fromJson(file.readAll()).object();
    return values.contains(key) ? values.value(key).toVariant() : QVariant();
}

// The text is written as it is, without being parsed, so a test can also seed a file that is not
// valid JSON.
void TestSupport::writePreferences(const QString &text)
{
    QDir().mkpath(QFileInfo(prefsPath()).absolutePath());
    QFile file(prefsPath());
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
}

void TestSupport::blockPreferenceWrites()
{
    // A plain file where the folder should be: permissions would not stop a
    // test run as root.
    const QString folder = QFileInfo(prefsPath()).absolutePath();
    // The folder has to go before a file can take its name, and with it goes everything it held.
    // The parent is then made, in case the program has never run in this home.
    QDir(folder).removeRecursively();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);
    if (blocker.open(QIODevice::WriteOnly))
        blocker.close();
}

// Copes with both states of the path. QFile::remove() fails on a folder and so leaves a normal one
// to the next line; after blockPreferenceWrites() it removes the plain file, and the recursive
// removal finds nothing.
void TestSupport::clearPreferences()
{
    const QString folder = QFileInfo(prefsPath()).absolutePath();
    QFile::remove(folder); // the blocker, if any
    QDir(folder).removeRecursively();
}

// Zero also means that no program runs or that it has no hidden window, so compare the count
// before and after an action.
int TestSupport::drawingReleases() const
{
    return m_startup && m_startup->hiddenWindow() ? m_startup->hiddenWindow()->releases() : 0;
}

QString TestSupport::addRunnableTask(int latencyMs)
{
    if (!m_startup)
        return {};
    AppRoot *root = m_startup->root();
    AccountProvider *accounts = root->accountProvider();
    const BucketConfig bucket = addLocalServerAccount(*accounts);

    const QString folder = m_home.path() + QStringLiteral("/sync-folder");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/a.txt"));
    if (file.open(QIODevice::WriteOnly))
        file.write("kelvane");
    // Closing flushes the content, so the file has its seven bytes before a sync can look at it.
    file.close();
    SyncProvider *sync = root->syncProvider();
    const SyncTask task =
        sync->createNewTask(bucket.accountId, bucket.id, 0, folder, QStringLiteral("测试任务"),
                            QStringLiteral("backup/"), SyncDirection::Upload);
    waitForTask(sync->addTask(task));
    // Set after the task has been added, so the delay applies from here on. It stays in force on
    // the server after this call, across stop() and start() too, until it is set again.
    m_server.setLatencyMs(latencyMs);
    return task.id;
}

void TestSupport::putObject(const QString &key, const QString &text)
{
    m_server.putObject(LocalOssServer::Options().buckets.first(), key, text.toUtf8());
}

QVariantMap TestSupport::addServerAccount()
{
    if (!m_startup)
        return {};
    const BucketConfig bucket = addLocalServerAccount(*m_startup->root()->accountProvider());
    return {{QStringLiteral("accountId"), bucket.accountId}, {QStringLiteral("bucketConfigId"), bucket.id}};
}

// createNewTask() supplies the id and the initial values, and the fields given are then laid over
// them. This lets a test seed a state such as a failed task without running a sync.
QString TestSupport::addTask(const QVariantMap &fields)
{
    if (!m_startup)
        return {};
    SyncProvider *sync = m_startup->root()->syncProvider();
    SyncTask task = sync->createNewTask({}, {}, 0, {}, {}, {}, SyncDirection::Upload);
    // Numbered rather than named by the task's id, so that the paths shown
    // are the same in every run.
    const QString folder = m_home.path() + QStringLiteral("/tasks/") + QString::number(++m_tasksAdded);
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/a.txt"));
    if (file.open(QIODevice::WriteOnly))
        file.write(task.id.toUtf8());
    file.close();
    // A given localPath replaces the folder made above and is not created here, so a test can
    // point a task at a folder that does not exist.
    task.localPath = fields.value(QStringLiteral("localPath"), folder).toString();
    task.name = fields.value(QStringLiteral("name"), QStringLiteral("任务")).toString();
    task.accountId = fields.value(QStringLiteral("accountId")).toString();
    task.bucketConfigId = fields.value(QStringLiteral("bucketConfigId")).toString();
    task.remotePath = fields.value(QStringLiteral("remotePath")).toString();
    // A missing or unknown name falls back to Upload here, and to Idle for the status below. A
    // misspelt value in a test therefore goes unnoticed.
    task.syncDirection =
        Kelvane::syncDirectionFromName(fields.value(QStringLiteral("syncDirection")).toString())
            .value_or(SyncDirection::Upload);
    task.intervalMinutes = fields.value(QStringLiteral("intervalMinutes"), 0).toInt();
    task.isEnabled = fields.value(QStringLiteral("isEnabled"), true).toBool();
    task.status = Kelvane::syncStatusFromName(fields.value(QStringLiteral("status")).toString())
                      .value_or(SyncStatus::Idle);
    // The key's presence decides, not its value: without it, lastSyncAt and, below, lastError stay
    // as createNewTask() left them.
    if (fields.contains(QStringLiteral("lastSyncAt")))
        task.lastSyncAt = LocalDateTime(fields.value(QStringLiteral("lastSyncAt")).toDateTime());
    if (fields.contains(QStringLiteral("lastError")))
        task.lastError = fields.value(QStringLiteral("lastError")).toString();
    task.excludePatterns = fields.value(QStringLiteral("excludePatterns")).toStringList();
    waitForTask(sync->addTask(task));
    return task.id;
}

QString TestSupport::addAccount(const QVariantMap &fields)
{
    if (!m_startup)
        return {};
    AccountProvider *accounts = m_startup->root()->accountProvider();
    const AccountModel account = accounts->createNewAccount(
        fields.value(QStringLiteral("accessKeyId"), QStringLiteral("LTAItestkey")).toString(),
        fields.value(QStringLiteral("accessKeySecret"), QStringLiteral("test-secret")).toString(),
        fields.value(QStringLiteral("name"), QStringLiteral("账户")).toString());
    waitForTask(accounts->addAccount(account));
    return account.id;
}

// accountId has no default: leaving it out gives a configuration with an empty account id. Without
// an endpoint one is built from the region, so "cn-beijing" gives "oss-cn-beijing.aliyuncs.com".
QString TestSupport::addBucketConfig(const QVariantMap &fields)
{
    if (!m_startup)
        return {};
    AccountProvider *accounts = m_startup->root()->accountProvider();
    const QString region = fields.value(QStringLiteral("region"), QStringLiteral("cn-hangzhou")).toString();
    const BucketConfig config = accounts->createNewBucketConfig(
        fields.value(QStringLiteral("accountId")).toString(),
        fields.value(QStringLiteral("name"), QStringLiteral("桶")).toString(),
        fields.value(QStringLiteral("bucketName"), QStringLiteral("test-bucket")).toString(),
        fields
            .value(QStringLiteral("endpoint"),
                   QStringLiteral("oss-") + region + QStringLiteral(".aliyuncs.com"))
            .toString(),
        region);
    waitForTask(accounts->addBucketConfig(config));
    return config.id;
}

void TestSupport::deleteBucketConfig(const QString &id)
{
    if (m_startup)
        waitForTask(m_startup->root()->accountProvider()->deleteBucketConfig(id));
}

void TestSupport::setServerLatency(int ms)
{
    m_server.setLatencyMs(ms);
}

// An unknown id gives an empty map, the same answer as when no program runs.
QVariantMap TestSupport::storedTask(const QString &id) const
{
    if (!m_startup)
        return {};
    const auto task = m_startup->root()->syncProvider()->getTaskById(id);
    return task ? task->toJson().toObject().toVariantMap() : QVariantMap();
}

// QML has no std::nullopt to pass, so the empty id is turned into one. A missing draft comes back
// as an empty map.
QVariantMap TestSupport::draft(const QString &taskId) const
{
    if (!m_startup)
        return {};
    const auto draft =
        m_startup->root()->syncProvider()->getDraft(taskId.isEmpty() ? std::nullopt : std::optional(taskId));
    return draft.value_or(QVariantMap());
}

// Opening truncates the file and resize() then sets its length, so a test can have a large file
// without building its content in memory.
bool TestSupport::writeFile(const QString &path, qint64 size) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

bool TestSupport::makeFolder(const QString &path) const
{
    return QDir().mkpath(path);
}

// An existing entry at the link's path is not overwritten; the call then returns false.
bool TestSupport::makeLink(const QString &target, const QString &link) const
{
    return QFile::link(target, link);
}

QString TestSupport::autostartEntryPath() const
{
    return m_home.path() + QStringLiteral("/.config/autostart/") + QString::fromLatin1(AppIdentity::kAppId) +
           QStringLiteral(".desktop");
}

// isDir() follows links, so a link to a folder would look like a folder. Testing isSymLink() as
// well makes sure that the link itself is removed and not the content of its target.
bool TestSupport::removePath(const QString &path) const
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
}

// An unreadable file and an empty one both give an empty text.
QString TestSupport::readFile(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TestSupport::writeScript(const QString &path, const QString &text) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return false;
    // Closed before it is made executable: Linux refuses to run a file that is still open for
    // writing.
    file.close();
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// An empty value removes the variable, so one that is set but empty cannot be made this way. The
// change holds for the whole process and stop() does not undo it; a test that needs the old value
// has to put it back.
void TestSupport::setEnvironment(const QString &name, const QString &value) const
{
    if (value.isEmpty())
        qunsetenv(name.toUtf8().constData());
    else
        qputenv(name.toUtf8().constData(), value.toUtf8());
}

QQuickItem *TestSupport::createItem(const QString &qml)
{
    if (!m_startup || !m_startup->window())
        return nullptr;
    QQmlEngine *engine = qmlEngine(m_startup->window());
    QQmlComponent component(engine);
    // The address gives errors in this text a file name. It also matches the warning filter above,
    // so a warning from the created item fails the test at stop().
    component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/test/Created.qml")));
    QObject *object = component.create();
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        // The caller receives null and could not free the object, so it is deleted here.
        delete object;
        return nullptr;
    }
    // Two parents with different jobs: the parent item places the item in the window's scene, and
    // the QObject parent deletes it together with the window's content.
    item->setParentItem(m_startup->window()->contentItem());
    item->setParent(m_startup->window()->contentItem());
    QJSEngine::setObjectOwnership(item, QJSEngine::CppOwnership);
    return item;
}

namespace {
// Visits a node before its children. The visitor cannot cut a branch short: children of an
// invisible node are still visited and have to be judged by their own state.
void walk(QAccessibleInterface *iface, const std::function<void(QAccessibleInterface *)> &visit)
{
    if (!iface)
        return;
    visit(iface);
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), visit);
}

// Limited to roles that a screen reader speaks or operates. Containers and other roles may stay
// nameless without being reported.
bool needsName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::StaticText:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::Heading:
        return true;
    default:
        return false;
    }
}
} // namespace

QStringList TestSupport::namelessAccessibles(QQuickWindow *window) const
{
    QStringList out;
    walk(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface *iface) {
        // Invisible elements are passed over, so a page has to be shown before its names can be
        // checked.
        if (iface->state().invisible || !needsName(iface->role()))
            return;
        if (iface->text(QAccessible::Name).trimmed().isEmpty()) {
            const QObject *o = iface->object();
            // The role is written as its number, 43 for a button for example. An interface without
            // an object behind it leaves the class and object name empty.
            out << QStringLiteral("%1 %2 %3")
                       .arg(int(iface->role()))
                       .arg(o ? QString::fromLatin1(o->metaObject()->className()) : QString(),
                            o ? o->objectName() : QString());
        }
    });
    return out;
}

QStringList TestSupport::accessibleNames(QQuickWindow *window) const
{
    QStringList out;
    walk(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface *iface) {
        if (!iface->state().invisible)
            out << iface->text(QAccessible::Name);
    });
    return out;
}

QString TestSupport::screenshot(QQuickWindow *window, const QString &name, int x, int y) const
{
    const QImage image = window->grabWindow();
    if (image.isNull())
        return {};
    const QString folder = QStringLiteral(KELVANE_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    if (!image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")))
        return {};
    // x and y are in the window's logical units, while the image is in device pixels: at a ratio
    // of 2, (10, 20) reads pixel (20, 40). The colour comes back as "#rrggbb", without alpha.
    return image.pixelColor(int(x * image.devicePixelRatio()), int(y * image.devicePixelRatio())).name();
}
