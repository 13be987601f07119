#pragma once

#include "models/synclog.h"
#include "models/synctask.h"

#include <QCoro/QCoroTask>

class SyncEngine;

// A run of the test records going on while the test works the event loop,
// to be cancelled or cut off.
struct BackgroundRun
{
    bool ended = false;
    bool cancelled = false; // it ended with SyncCancelled
    SyncLog log;            // what it reported, when it ended otherwise
};

QCoro::Task<> runInBackground(SyncEngine *engine, SyncTask task, BackgroundRun *state);
