#pragma once

#include "services/sync/syncrun.h"

#include <QCoro/QCoroTask>

// Scans the run's folder into its scan, and holds the folder for the run
// when it is there. Partial files of downloads that a crash or a power cut
// left in the folder go; with keepContinuable (a run that downloads), those
// a download may continue stay until the download pass knows whether any
// does.
QCoro::Task<> scanFolder(SyncRun &run, bool keepContinuable = false);
