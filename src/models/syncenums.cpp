/*
 * Translates the enumerations to their stored names and back. Each has one table that serves both
 * directions through the two templates, so a name that is written can also be read. The public
 * functions only choose the table.
 */
#include "syncenums.h"

#include <cstddef>

namespace Kelvane {
namespace {
// Pairs an enumerator with its text, so the order of a table's rows does not have to follow the
// enumeration.
template <typename E> struct StoredName
{
    E value;
    const char *name;
};

// The stored names, one table an enumeration: files, preferences and
// databases written by every version hold these texts.
constexpr StoredName<SyncDirection> kDirectionNames[] = {
    {SyncDirection::Upload, "upload"},
    {SyncDirection::Download, "download"},
    {SyncDirection::Bidirectional, "bidirectional"},
};
// A new enumerator needs a row here: without one, toName() gives an empty text, which no reader
// accepts. Changing a text makes records that hold the old one unreadable.
constexpr StoredName<SyncStatus> kStatusNames[] = {
    {SyncStatus::Idle, "idle"},
    {SyncStatus::Syncing, "syncing"},
    {SyncStatus::Error, "error"},
    {SyncStatus::Success, "success"},
};
constexpr StoredName<LogLevel> kLevelNames[] = {
    {LogLevel::Info, "info"},
    {LogLevel::Warning, "warning"},
    {LogLevel::Error, "error"},
    {LogLevel::Success, "success"},
};

template <typename E, std::size_t N> QString nameIn(const StoredName<E> (&table)[N], E v)
{
    for (const StoredName<E> &entry : table)
        if (entry.value == v)
            return QString::fromLatin1(entry.name);
    // Reached for a value without a row, such as a number cast to the enumeration unchecked.
    return {};
}

template <typename E, std::size_t N>
std::optional<E> valueIn(const StoredName<E> (&table)[N], const QString &name)
{
    for (const StoredName<E> &entry : table)
        if (QLatin1String(entry.name) == name)
            return entry.value;
    // An unknown name gives nothing instead of a default, so the caller decides what it means.
    return std::nullopt;
}
} // namespace

QString toName(SyncDirection v)
{
    return nameIn(kDirectionNames, v);
}
QString toName(SyncStatus v)
{
    return nameIn(kStatusNames, v);
}
QString toName(LogLevel v)
{
    return nameIn(kLevelNames, v);
}

std::optional<SyncDirection> syncDirectionFromName(const QString &n)
{
    return valueIn(kDirectionNames, n);
}
std::optional<SyncStatus> syncStatusFromName(const QString &n)
{
    return valueIn(kStatusNames, n);
}
std::optional<LogLevel> logLevelFromName(const QString &n)
{
    return valueIn(kLevelNames, n);
}
} // namespace Kelvane
