#pragma once

#include "cancellation.h"
#include "fileidentity.h"
#include "orderedmap.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

class QThreadPool;

// Relative path (with the platform's separator) to the lower-case hexadecimal
// MD5 of the file, in the order of the folder walk.
using LocalFileMap = OrderedMap<QString>;

// What a scan found: the files, and the partial files of downloads (named so
// by PartialDownload), which are never files of the map.
struct LocalScan
{
    LocalFileMap files;
    QStringList partials; // full paths
    // Each file's identity when its digest was taken, by relative path: an
    // upload checks the file still has it before sending.
    QHash<QString, FileIdentity> identities;
    int filesHashed = 0;    // files read this time, not taken from the cache
    qint64 bytesHashed = 0; // bytes those reads took
};

// Reads a local folder into a LocalFileMap. The walk and the hashing run on
// worker threads, files hashed in parallel and streamed in chunks, so the
// event loop keeps running and memory stays flat however large the folder
// or its files; the map comes back in walk order, exactly as a walk on one
// thread would build it. The walk visits each folder's entries sorted by
// name and never follows a link: symbolic links and junctions are neither
// walked into nor recorded.
//
// With a digest cache folder, a file whose identity is the one recorded with
// its digest by an earlier scan is not read again (see DigestCache), and
// what this scan hashed is recorded for the next one.
class LocalScanner
{
public:
    // pool: where the walk and the hashing run; not owned.
    explicit LocalScanner(QThreadPool *pool);

    // A missing folder scans as empty. Any failure of the walk or of a read
    // fails the whole scan with a KelvaneError naming the path; no partial
    // map is returned. Once cancelled is set, the walk and the reads stop
    // within a piece and the scan throws SyncCancelled. Without a digest
    // cache folder every file is read.
    QCoro::Task<LocalScan> scan(QString folder, Cancellation::Flag cancelled = {},
                                QString digestCacheFolder = {}) const;

private:
    QThreadPool *m_pool;
};
