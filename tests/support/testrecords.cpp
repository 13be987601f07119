/*
 * Builds filled-in records with fixed ids and the current time as their creation time. The records
 * link up by calling one another: testBucket() takes its account id from testAccount(), and
 * testTask() takes its ids from both, so separately built ones still match.
 */
#include "testrecords.h"

#include "localossserver.h"

AccountModel testAccount(const QString &secret)
{
    AccountModel account;
    account.id = QStringLiteral("0b6f3c1e-8a52-4c1b-9d4e-3f2a1b0c9d8e");
    account.name = QStringLiteral("test account");
    // Read from the server's default options, so the key id follows them when they change, while
    // the secret comes from the caller.
    account.accessKeyId = LocalOssServer::Options().accessKeyId;
    account.accessKeySecret = secret;
    account.createdAt = LocalDateTime::now();
    return account;
}

BucketConfig testBucket(const QString &bucketName, const QString &endpoint, const QString &region)
{
    BucketConfig bucket;
    bucket.id = QStringLiteral("5d1e7a2b-3c4f-4a6b-8c9d-0e1f2a3b4c5d");
    bucket.accountId = testAccount().id;
    bucket.name = QStringLiteral("test bucket");
    bucket.bucketName = bucketName;
    bucket.endpoint = endpoint;
    bucket.region = region;
    bucket.createdAt = LocalDateTime::now();
    return bucket;
}

SyncTask testTask(const QString &localPath, SyncDirection direction, const QString &remotePath)
{
    SyncTask task;
    task.id = QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");
    task.name = QStringLiteral("photos");
    task.accountId = testAccount().id;
    task.bucketConfigId = testBucket().id;
    task.localPath = localPath;
    task.remotePath = remotePath;
    task.syncDirection = direction;
    task.createdAt = LocalDateTime::now();
    return task;
}
