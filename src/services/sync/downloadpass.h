#pragma once

#include "services/sync/syncrun.h"

#include <QCoro/QCoroTask>

// The download pass: each object of the run's listing that its file does
// not hold comes down below the folder the run holds (made and opened here
// when it has none), leaving alone what the run's two-way plan says to. A
// download replaces only what the scan saw at its target, as the scan's
// identities tell: a file that appeared or changed since stays as it is.
// Keys that would write one and the same local file are all refused. In a
// two-way run the upload pass's outcome counts: a local file whose upload
// failed is neither downloaded over nor counted, and one just uploaded
// equals its object and is skipped.
QCoro::Task<DownloadResult> downloadPass(SyncRun &run);

// Keys of the listing that would write one local file, each with the
// others it collides with. Opens the folder (made when it is missing) when
// only the file system can tell. Blocks on the disk then.
QHash<QString, QStringList> collidingKeys(const RemoteObjectMap &remoteObjects, HeldFolder *folder);
