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

static_assert(int(SyncDirection::Bidirectional) == ViewSyncDirection::Bidirectional);
static_assert(int(SyncStatus::Success) == ViewTaskStatus::Success &&
              int(SyncStatus::Error) == ViewTaskStatus::Error);
static_assert(int(LogLevel::Success) == ViewLogLevel::Success &&
              int(LogLevel::Warning) == ViewLogLevel::Warning);
static_assert(int(SyncProgress::Phase::Downloading) == ViewSyncPhase::Downloading);
