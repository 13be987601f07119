#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The three enumerations of the records. Each sits in a namespace of its own
// so that views reach its values by the enumeration's name
// (SyncDirection.Upload); QML sees only names that begin with a capital.
// Records are stored and shown by the lower-case names of the tables in
// syncenums.cpp, compared exactly ("Upload" names nothing).
namespace Kelvane {
namespace SyncDirections {
Q_NAMESPACE
enum class SyncDirection { Upload, Download, Bidirectional };
Q_ENUM_NS(SyncDirection)
} // namespace SyncDirections

namespace SyncStatuses {
Q_NAMESPACE
enum class SyncStatus { Idle, Syncing, Error, Success };
Q_ENUM_NS(SyncStatus)
} // namespace SyncStatuses

namespace LogLevels {
Q_NAMESPACE
enum class LogLevel { Info, Warning, Error, Success };
Q_ENUM_NS(LogLevel)
} // namespace LogLevels

using LogLevels::LogLevel;
using SyncDirections::SyncDirection;
using SyncStatuses::SyncStatus;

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
