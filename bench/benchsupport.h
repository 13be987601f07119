#pragma once

#include "models/accountmodel.h"
#include "models/bucketconfig.h"

#include <QByteArray>
#include <QString>

class SyncProvider;

// What the benchmark programs share: the records of the local server's
// benchmark bucket and keys, and the process's memory as Linux reports it.

inline const QString kBenchBucket = QStringLiteral("bench-bucket");
inline const QString kBenchKeyId = QStringLiteral("LTAIbenchkey");
inline const QString kBenchSecret = QStringLiteral("bench-secret");

AccountModel benchAccount();
// The benchmark bucket of benchAccount().
BucketConfig benchBucket();

// Lets the sync holder find benchAccount() and benchBucket(), as the
// account holder lets it find the user's records in the program.
void lookUpBenchRecords(SyncProvider &sync);

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unread.
qint64 statusKib(const QByteArray &field);
// Starts a new peak: VmHWM falls back to the present resident size. False
// when the kernel did not take it.
bool resetPeakMemory();
