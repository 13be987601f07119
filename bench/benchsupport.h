#pragma once

#include "models/accountmodel.h"
#include "models/bucketconfig.h"

#include <QByteArray>
#include <QString>

// What the benchmark programs share: the records of the local server's
// benchmark bucket and keys, and the process's memory as Linux reports it.

inline const QString kBenchBucket = QStringLiteral("bench-bucket");
inline const QString kBenchKeyId = QStringLiteral("LTAIbenchkey");
inline const QString kBenchSecret = QStringLiteral("bench-secret");

AccountModel benchAccount();
// The benchmark bucket of benchAccount().
BucketConfig benchBucket();

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unread.
qint64 statusKib(const QByteArray &field);
// Starts a new peak: VmHWM falls back to the present resident size. False
// when the kernel did not take it.
bool resetPeakMemory();
