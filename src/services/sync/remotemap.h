#pragma once

#include "services/sync/syncrun.h"

#include <QCoro/QCoroTask>

// Lists the run's prefix into its remote object map, page by page where the
// pages are read, off the user-interface thread: the map holds all the run
// needs of the listing, and no page outlives its turn. Objects of files
// another program holds open (the scan's busy files) are left out: this
// run touches neither side of them; so are those the task's patterns
// exclude.
QCoro::Task<> listRemoteObjects(SyncRun &run);

// One HEAD for each object whose content nothing else tells (see
// ObjectIdentity), as many at once as the run has lanes; what they tell
// goes into the run's object identity.
QCoro::Task<> headUnknownObjects(SyncRun &run);

// The remote object map of a listing: keys less the prefix, an object
// whose key is the prefix itself left out.
RemoteObjectMap remoteObjectMapOf(const QList<OssObject> &objects, const QString &prefix);
