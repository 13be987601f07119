/*
 * Stores an account and then a bucket configuration that carries its id, waiting for each task to
 * end before the next step; an exception from either reaches the caller.
 */
#include "serveraccount.h"

#include "localossserver.h"
#include "providers/accountprovider.h"
#include "taskwait.h"

BucketConfig addLocalServerAccount(AccountProvider &accounts)
{
    const LocalOssServer::Options defaults;
    const AccountModel account =
        accounts.createNewAccount(defaults.accessKeyId, defaults.accessKeySecret, QStringLiteral("测试账户"));
    waitForTask(accounts.addAccount(account));
    const BucketConfig bucket = accounts.createNewBucketConfig(
        account.id, QStringLiteral("测试桶"), defaults.buckets.first(),
        QStringLiteral("oss-cn-hangzhou.aliyuncs.com"), QStringLiteral("cn-hangzhou"));
    waitForTask(accounts.addBucketConfig(bucket));
    return bucket;
}
