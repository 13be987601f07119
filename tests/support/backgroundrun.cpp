/*
 * Runs one sync as a coroutine and leaves its outcome in a state the caller must keep alive until
 * ended is set.
 */
#include "backgroundrun.h"

#include "services/sync/syncengine.h"
#include "testrecords.h"

QCoro::Task<> runInBackground(SyncEngine *engine, SyncTask task, BackgroundRun *state)
{
    try {
        state->log = co_await engine->runSync(testAccount(), testBucket(), {}, task);
    } catch (const SyncCancelled &) {
        state->cancelled = true;
    }
    state->ended = true;
}
