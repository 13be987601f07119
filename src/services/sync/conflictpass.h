#pragma once

#include "services/sync/syncrun.h"

#include <QCoro/QCoroTask>

// Settles the conflicts of the run's two-way plan: keeps the version of
// each that changed first under a copy's name on both sides (see
// SyncBaseline::conflictCopyPath), then copies the later one over it, each
// step only once the one before has succeeded. An object whose content
// neither its ETag nor a CRC-64 tells is read first, to tell whether the
// two differ at all. Goes through the folder the run holds: without one
// every conflict fails.
QCoro::Task<ConflictResult> conflictPass(SyncRun &run);
