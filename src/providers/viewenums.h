#pragma once

#include "models/syncenums.h"
#include "services/syncprogress.h"

#include <QObject>

// The enumerations as views see them. QML reaches an enumeration's values
// only when their names begin with a capital letter, while the stored names
// are lower case ("upload"), so views get these twins, value for value.
class ViewSyncDirection : public QObject
{
    Q_OBJECT
public:
    enum Value { Upload, Download, Bidirectional };
    Q_ENUM(Value)
};

class ViewTaskStatus : public QObject
{
    Q_OBJECT
public:
    enum Value { Idle, Syncing, Error, Success };
    Q_ENUM(Value)
};

class ViewLogLevel : public QObject
{
    Q_OBJECT
public:
    enum Value { Info, Warning, Error, Success };
    Q_ENUM(Value)
};

class ViewSyncPhase : public QObject
{
    Q_OBJECT
public:
    enum Value { Scanning, Listing, Uploading, Downloading };
    Q_ENUM(Value)
};

static_assert(int(SyncDirection::bidirectional) == ViewSyncDirection::Bidirectional);
static_assert(int(SyncStatus::success) == ViewTaskStatus::Success && int(SyncStatus::error) == ViewTaskStatus::Error);
static_assert(int(LogLevel::success) == ViewLogLevel::Success && int(LogLevel::warning) == ViewLogLevel::Warning);
static_assert(int(SyncProgress::Phase::downloading) == ViewSyncPhase::Downloading);
