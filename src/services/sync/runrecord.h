#pragma once

#include "services/sync/syncrun.h"

#include <QCoro/QCoroTask>
#include <QFuture>

// What earlier runs left in the task folder's cache database, loading while
// the bucket is listed.
struct RecordLoading
{
    QFuture<SyncBaseline> baseline;
    QFuture<QHash<QString, ObjectIdentity::KnownDigest>> digests;
};

// Starts loading the baseline and the objects' digests of the run's folder
// and prefix on the run's pool: nothing without a cache database.
RecordLoading startLoadingRecord(const SyncRun &run);

// Once the listing is in: the baseline and the digests into the run, the
// baseline sharing the listing's ETags, and the run's object identity made
// of them and the scan.
QCoro::Task<> finishLoadingRecord(SyncRun &run, RecordLoading &loading);

// Writes what changed of the baseline (where the tally says file and object
// now agree) and of the objects' digests (the tally's learned ones), off
// the calling thread. Only what changed: a settled folder of many thousand
// files costs no write at all. Without a cache database nothing is written
// and nothing used up; else the run's baseline and digests, and the
// tally's agreed and learned, are.
QCoro::Task<> writeRecord(SyncRun &run, RunTally &tally);

// Drops the cache databases in cacheFolder of every folder but
// taskFolders; how many went. Blocks on the disk.
int pruneCaches(const QString &cacheFolder, const QStringList &taskFolders);

// Drops the kept digests of paths, which the service refused. Blocks on
// the disk.
bool forgetDigests(const QString &cacheFile, const QString &taskFolder, const QStringList &paths);
