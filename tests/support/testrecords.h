#pragma once

#include "models/accountmodel.h"
#include "models/bucketconfig.h"
#include "models/synctask.h"

#include <QString>

// The records tests build by hand: an account with the local server's
// default keys, a configuration of its default bucket and a task over both.
// Their ids are fixed, so that records built apart still name each other.
inline const QString kTestBucket = QStringLiteral("test-bucket");
inline const QString kTestEndpoint = QStringLiteral("oss-cn-hangzhou.aliyuncs.com");
inline const QString kTestRegion = QStringLiteral("cn-hangzhou");

// With another secret, the server refuses the account's signatures.
AccountModel testAccount(const QString &secret = QStringLiteral("test-secret"));

BucketConfig testBucket(const QString &bucketName = kTestBucket, const QString &endpoint = kTestEndpoint,
                        const QString &region = kTestRegion);

SyncTask testTask(const QString &localPath, SyncDirection direction, const QString &remotePath = {});
