#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The per-user key-value preference file. Values are kept in memory, so a
// written value is readable at once, and every change rewrites the whole file
// atomically and flushed to disk before the call returns: a process killed
// right after a save loses nothing, and a crash mid-write leaves the old file.
class PreferenceStore
{
public:
    // Reads the file when it exists; throws KelvaneError when it cannot be
    // read or is not a preference file, so that damaged data is never
    // silently replaced.
    explicit PreferenceStore(QString filePath);

    // Where the program keeps its preferences for the current user.
    static QString defaultFilePath();

    QString filePath() const { return m_path; }
    bool contains(const QString &key) const { return m_values.contains(key); }
    // Absent reads as nothing; a value of another type throws.
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;

    void setStringList(const QString &key, const QStringList &value);
    void setString(const QString &key, const QString &value);
    void setBoolean(const QString &key, bool value);
    void remove(const QString &key);

private:
    void write();

    QString m_path;
    QJsonObject m_values;
};
