#pragma once

#include "services/sync/syncrun.h"

#include <QCoro/QCoroTask>

// The upload pass: each file of the run's scan that its object does not
// hold goes up, through the folder the run holds (opened here when it has
// none), leaving alone what the run's two-way plan says to. Each upload
// sends the digest the scan found and reads the file once, through a
// handle of the very file the scan read: a file whose identity is no
// longer the one the scan took (when it took one) has changed since and is
// a failed upload instead. A file from MultipartSettings::threshold on goes
// up in parts (see uploadInParts), checked against the CRC-64 the scan
// found; an upload in parts of an earlier run is continued while its file
// is the same version, and aborted once it is no longer wanted. Every
// request of the pass, a part as much as a small file, takes one of the
// run's lanes, in the order they were asked for.
QCoro::Task<UploadResult> uploadPass(SyncRun &run);
