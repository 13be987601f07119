/*
 * Keeps settings as one JSON object in memory, loaded from a file at construction and written back
 * in full after each change. The getters read only the memory copy, so edits made to the file by
 * others after construction go unseen and are overwritten by the next setter or remove(). A key
 * that is absent gives nullopt, while a value of the wrong type throws KelvaneError. The
 * constructor and write() throw the same error type when the file cannot be used.
 */
#include "preferencestore.h"

#include "utils/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

PreferenceStore::PreferenceStore(QString filePath) : m_path(std::move(filePath))
{
    QFile file(m_path);
    // No file yet is a normal start with no values; the first write() creates it.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw KelvaneError(QStringLiteral("Cannot read the preference file %1: %2").arg(m_path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // An empty or blank file counts as having no preferences. Without this check the parser would
    // report it as damaged.
    if (bytes.trimmed().isEmpty())
        return;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    // Valid JSON can still be refused: [1] parses without error but is not an object, hence the
    // two message texts.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw KelvaneError(QStringLiteral("The preference file %1 is damaged: %2")
                               .arg(m_path, err.error != QJsonParseError::NoError ? err.errorString()
                                                                                   : QStringLiteral("not an object")));
    m_values = doc.object();
}

QString PreferenceStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.json");
}

std::optional<QStringList> PreferenceStore::stringList(const QString &key) const
{
    const auto it = m_values.constFind(key);
    // An absent key gives nullopt, but a stored empty array gives an empty list, so callers can
    // tell "never set" from "set to nothing".
    if (it == m_values.constEnd())
        return std::nullopt;
    if (!it->isArray())
        throw KelvaneError(QStringLiteral("Preference \"%1\" is not a list of texts").arg(key));
    QStringList out;
    const QJsonArray array = it->toArray();
    out.reserve(array.size());
    for (const QJsonValue &v : array) {
        // One wrong element rejects the whole list: ["a", 1] throws instead of returning just "a".
        if (!v.isString())
            throw KelvaneError(QStringLiteral("Preference \"%1\" is not a list of texts").arg(key));
        out << v.toString();
    }
    return out;
}

std::optional<QString> PreferenceStore::string(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    // A stored JSON null is present but not a string, so it throws too.
    if (!it->isString())
        throw KelvaneError(QStringLiteral("Preference \"%1\" is not a text").arg(key));
    return it->toString();
}

std::optional<bool> PreferenceStore::boolean(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    if (!it->isBool())
        throw KelvaneError(QStringLiteral("Preference \"%1\" is not a truth value").arg(key));
    return it->toBool();
}

void PreferenceStore::setStringList(const QString &key, const QStringList &value)
{
    // Replaces whatever the key held, whatever its type.
    m_values.insert(key, QJsonArray::fromStringList(value));
    write();
}

void PreferenceStore::setString(const QString &key, const QString &value)
{
    m_values.insert(key, value);
    write();
}

void PreferenceStore::setBoolean(const QString &key, bool value)
{
    m_values.insert(key, value);
    write();
}

void PreferenceStore::remove(const QString &key)
{
    m_values.remove(key);
    write();
}

void PreferenceStore::write()
{
    const QFileInfo info(m_path);
    // QSaveFile does not create missing folders; mkpath also succeeds when the folder already
    // exists.
    if (!QDir().mkpath(info.absolutePath()))
        throw KelvaneError(QStringLiteral("Cannot create the folder %1").arg(info.absolutePath()));
    // QSaveFile writes a temporary file, syncs it to disk and renames it over
    // the old one on commit, so readers only ever see a whole file.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw KelvaneError(QStringLiteral("Cannot write the preference file %1: %2").arg(m_path, file.errorString()));
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    // commit() also fails if the earlier write() did, so this one check covers both.
    if (!file.commit())
        throw KelvaneError(QStringLiteral("Cannot write the preference file %1: %2").arg(m_path, file.errorString()));
}
