#pragma once

#include "services/oss/ossmultipart.h"
#include "services/sync/multipartupload.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <map>

// Sends the parts of partCount that done does not hold yet, a few at once,
// and adds each to done (and to the job's record) as the service takes it.
// unconfirmed holds parts the service has that no record vouches for: one
// whose MD5 is what the file holds there is kept without sending it again.
// Throws SyncCancelled when the run was cancelled, MultipartSteps::Abandon
// when the file changed since the scan, and KelvaneError for any other
// failure; every part in flight has ended by then.
QCoro::Task<> sendMissingParts(const MultipartJob &job, OssMultipart &multipart, const QString &uploadId,
                               const QString &localPath, qint64 partSize, int partCount,
                               std::map<int, OssPart> &done, std::map<int, OssPart> &unconfirmed);
