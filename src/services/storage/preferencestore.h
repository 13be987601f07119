#pragma once

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <variant>

class QThreadPool;

// The per-user key-value preference file. Values are kept in memory, so a
// written value is readable at once. Every change rewrites the whole file
// atomically and flushed to disk, on a writer thread of its own so that a
// store of megabytes never stalls the window; a change's task completes once
// a file holding it is on disk, so a process killed after a save has
// completed loses nothing, and a crash mid-write leaves the old file.
class PreferenceStore
{
public:
    // Reads the file when it exists; throws KelvaneError when it cannot be
    // read or is not a preference file, so that damaged data is never
    // silently replaced.
    explicit PreferenceStore(QString filePath);
    // Waits for the write under way and writes what is not on disk yet.
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore &) = delete;
    PreferenceStore &operator=(const PreferenceStore &) = delete;

    // Where the program keeps its preferences for the current user.
    static QString defaultFilePath();

    QString filePath() const { return m_path; }
    bool contains(const QString &key) const { return m_values.contains(key); }
    // Absent reads as nothing; a value of another type throws.
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;

    // Each changes memory at once; the task completes once the change is on
    // disk, or fails with the write's error (memory keeps the change).
    QCoro::Task<> setStringList(QString key, QStringList value);
    QCoro::Task<> setString(QString key, QString value);
    QCoro::Task<> setBoolean(QString key, bool value);
    QCoro::Task<> remove(QString key);
    // Completes once every change made so far is on disk.
    QCoro::Task<> flush();

    // Native values, turned into JSON only on the writer thread. A value of a
    // type the program does not write is kept as read, so that it survives.
    using Value = std::variant<QStringList, QString, bool, QJsonValue>;
    using Values = QMap<QString, Value>;

private:
    struct WriterState;
    QCoro::Task<> _commit(std::shared_ptr<WriterState> state, quint64 change);

    QString m_path;
    Values m_values;
    std::unique_ptr<QThreadPool> m_writer;
    std::shared_ptr<WriterState> m_state;
};
