/*
 * Supplies fixed account and bucket records joined by the account's id, hands them to a sync
 * holder through lookup callbacks, and reads or resets this process's memory figures through
 * Linux's /proc files.
 */
#include "benchsupport.h"

#include "providers/syncprovider.h"

#include <QFile>
#include <QList>

AccountModel benchAccount()
{
    AccountModel account;
    account.id = QStringLiteral("bench-account");
    account.name = QStringLiteral("bench");
    account.accessKeyId = kBenchKeyId;
    account.accessKeySecret = kBenchSecret;
    return account;
}

BucketConfig benchBucket()
{
    BucketConfig bucket;
    bucket.id = QStringLiteral("bench-bucket-config");
    bucket.accountId = benchAccount().id;
    bucket.bucketName = kBenchBucket;
    bucket.endpoint = QStringLiteral("oss-cn-hangzhou.aliyuncs.com");
    bucket.region = QStringLiteral("cn-hangzhou");
    return bucket;
}

void lookUpBenchRecords(SyncProvider &sync)
{
    // Each callback carries its own copy of the record, so it stays usable after this function
    // returns; an unknown id gives nullopt.
    sync.setAccountLookup([account = benchAccount()](const QString &id) {
        return id == account.id ? std::optional(account) : std::nullopt;
    });
    sync.setBucketConfigLookup([bucket = benchBucket()](const QString &id) {
        return id == bucket.id ? std::optional(bucket) : std::nullopt;
    });
}

qint64 statusKib(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The colon makes the whole field name match, not just a prefix of it. A line "VmRSS:
        // 1234 kB" is cut to "1234 kB", then to 1234.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}
