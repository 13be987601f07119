#include "services/storage/preferencestore.h"

#include "services/files/nativefs.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <coroutine>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

PreferenceStore::Value fromJson(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool();
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        QStringList texts;
        texts.reserve(array.size());
        for (const QJsonValue &v : array) {
            if (!v.isString())
                return value;
            texts << v.toString();
        }
        return texts;
    }
    return value;
}

QJsonValue toJson(const PreferenceStore::Value &value)
{
    if (const auto *texts = std::get_if<QStringList>(&value))
        return QJsonArray::fromStringList(*texts);
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    if (const auto *truth = std::get_if<bool>(&value))
        return *truth;
    return std::get<QJsonValue>(value);
}

// Runs on the writer thread: an empty text when the file is on disk, else
// what went wrong.
// On Windows a file another program has open (a backup tool, a virus
// scanner, an editor showing it) cannot be replaced until that program lets
// go, which is mostly a moment: the replacement is tried for about a second
// before the write fails. Elsewhere a reader never stands in the way.
constexpr int replaceAttempts()
{
#ifdef Q_OS_WIN
    return 20;
#else
    return 1;
#endif
}

QString writeFile(const QString &path, const PreferenceStore::Values &values)
{
    // The file names the user's accounts, buckets and folders: readable by
    // the user alone, as is the folder it lies in.
    const QFileInfo info(path);
    if (!NativeFs::makePrivateFolder(info.absolutePath()))
        return QStringLiteral("Cannot create the folder %1").arg(info.absolutePath());
    QJsonObject object;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        object.insert(it.key(), toJson(it.value()));
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    for (int attempt = 1;; ++attempt) {
        // QSaveFile writes a temporary file, syncs it to disk and renames it
        // over the old one on commit, so readers only ever see a whole file.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return QStringLiteral("Cannot write the preference file %1: %2").arg(path, file.errorString());
        file.write(text);
        if (file.commit())
            return {};
        if (attempt >= replaceAttempts())
            return QStringLiteral("Cannot write the preference file %1: %2").arg(path, file.errorString());
        QThread::msleep(50);
    }
}

// A coroutine parked for good keeps its frame, and the frames of those
// awaiting it, to the end of the process. That is meant: the leak checker of
// a sanitizer build is told so, and goes on reporting every other leak.
void parkedForGood(void *frame)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(frame);
#else
    Q_UNUSED(frame);
#endif
}

// An awaitable that never resumes its coroutine.
struct Never
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> self) const noexcept { parkedForGood(self.address()); }
    void await_resume() const noexcept {}
};

} // namespace

// Shared with the tasks that wait for a write, so that one still waiting when
// the store goes away touches nothing of it.
struct PreferenceStore::WriterState
{
    struct Write
    {
        quint64 upTo = 0; // the changes this write holds: every one up to this
        QFuture<QString> done;
    };
    quint64 changes = 0; // changes made in memory so far
    quint64 written = 0; // changes known to be on disk
    bool closed = false; // the store is gone; its last changes were written as it went
    std::shared_ptr<Write> current;
};

PreferenceStore::PreferenceStore(QString filePath)
    : m_path(std::move(filePath)), m_writer(std::make_unique<QThreadPool>()),
      m_state(std::make_shared<WriterState>())
{
    m_writer->setMaxThreadCount(1);
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw KelvaneError(
            QStringLiteral("Cannot read the preference file %1: %2").arg(m_path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw KelvaneError(QStringLiteral("The preference file %1 is damaged: %2")
                               .arg(m_path, err.error != QJsonParseError::NoError
                                                ? err.errorString()
                                                : QStringLiteral("not an object")));
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        m_values.insert(it.key(), fromJson(it.value()));
}

PreferenceStore::~PreferenceStore()
{
    m_writer->waitForDone();
    WriterState &state = *m_state;
    if (state.current && state.current->done.result().isEmpty())
        state.written = std::max(state.written, state.current->upTo);
    // Changes whose task nobody waited for still reach the file.
    if (state.written < state.changes) {
        const QString error = writeFile(m_path, m_values);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
    }
    state.closed = true;
    state.written = state.changes;
}

QString PreferenceStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/preferences.json");
}

std::optional<QStringList> PreferenceStore::stringList(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    if (const auto *texts = std::get_if<QStringList>(&*it))
        return *texts;
    // An empty JSON list reads back as an empty list of texts.
    if (const auto *raw = std::get_if<QJsonValue>(&*it); raw && raw->isArray() && raw->toArray().isEmpty())
        return QStringList();
    throw KelvaneError(QStringLiteral("Preference \"%1\" is not a list of texts").arg(key));
}

std::optional<QString> PreferenceStore::string(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    if (const auto *text = std::get_if<QString>(&*it))
        return *text;
    throw KelvaneError(QStringLiteral("Preference \"%1\" is not a text").arg(key));
}

std::optional<bool> PreferenceStore::boolean(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    if (const auto *truth = std::get_if<bool>(&*it))
        return *truth;
    throw KelvaneError(QStringLiteral("Preference \"%1\" is not a truth value").arg(key));
}

QCoro::Task<> PreferenceStore::setStringList(QString key, QStringList value)
{
    m_values.insert(key, std::move(value));
    return _commit(m_state, ++m_state->changes);
}

QCoro::Task<> PreferenceStore::setString(QString key, QString value)
{
    m_values.insert(key, std::move(value));
    return _commit(m_state, ++m_state->changes);
}

QCoro::Task<> PreferenceStore::setBoolean(QString key, bool value)
{
    m_values.insert(key, value);
    return _commit(m_state, ++m_state->changes);
}

QCoro::Task<> PreferenceStore::remove(QString key)
{
    m_values.remove(key);
    return _commit(m_state, ++m_state->changes);
}

QCoro::Task<> PreferenceStore::flush()
{
    return _commit(m_state, m_state->changes);
}

QCoro::Task<> PreferenceStore::_commit(std::shared_ptr<WriterState> state, quint64 change)
{
    // One write at a time, each of the whole file as memory holds it when it
    // starts; a burst of changes made while one is under way is taken by
    // the next write together.
    for (;;) {
        if (state->closed || state->written >= change)
            co_return;
        if (!state->current) {
            auto write = std::make_shared<WriterState::Write>();
            write->upTo = state->changes;
            write->done = QtConcurrent::run(m_writer.get(), writeFile, m_path, m_values);
            state->current = write;
        }
        const std::shared_ptr<WriterState::Write> write = state->current;
        co_await write->done;
        // The store went away meanwhile (the program is ending) and wrote
        // everything as it went: whoever waited may be gone too, so nothing
        // is handed back to it.
        if (state->closed)
            co_await Never{};
        const QString error = write->done.result();
        if (state->current == write) {
            state->current.reset();
            if (error.isEmpty())
                state->written = std::max(state->written, write->upTo);
        }
        if (write->upTo >= change) {
            if (!error.isEmpty())
                throw KelvaneError(error);
            co_return;
        }
    }
}
