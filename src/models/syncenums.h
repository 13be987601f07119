#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The three enumerations of the records. Stored and shown by the name of each
// value, compared exactly ("Upload" names nothing).
namespace Kelvane {
Q_NAMESPACE

enum class SyncDirection { upload, download, bidirectional };
Q_ENUM_NS(SyncDirection)

enum class SyncStatus { idle, syncing, error, success };
Q_ENUM_NS(SyncStatus)

enum class LogLevel { info, warning, error, success };
Q_ENUM_NS(LogLevel)

QString toName(SyncDirection v);
QString toName(SyncStatus v);
QString toName(LogLevel v);

std::optional<SyncDirection> syncDirectionFromName(const QString &name);
std::optional<SyncStatus> syncStatusFromName(const QString &name);
std::optional<LogLevel> logLevelFromName(const QString &name);
} // namespace Kelvane

using Kelvane::LogLevel;
using Kelvane::SyncDirection;
using Kelvane::SyncStatus;
