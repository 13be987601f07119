#pragma once

#include "fileidentity.h"
#include "services/sync/excludepatterns.h"
#include "utils/cancellation.h"
#include "utils/orderedmap.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class LocalFolder;
class QThreadPool;

// Relative path (with the platform's separator) to the lower-case hexadecimal
// MD5 of the file, in the order of the folder walk.
using LocalFileMap = OrderedMap<QString>;

// A partial file of a download (see PartialRecord) found by a scan.
struct FoundPartial
{
    QString relativePath;
    QString token;
};

// A file or folder a scan leaves out, since no object key can name it.
struct UnnamableEntry
{
    QString relativePath; // as it shows, with what cannot be read replaced
    QString reason;
};

// A file or folder the task's exclude patterns leave out: not in the map,
// and nothing in such a folder is looked at.
struct ExcludedEntry
{
    QString relativePath;
    QString pattern; // the pattern that excludes it, as written
    bool isFolder = false;
};

// What a scan found.
struct LocalScan
{
    // The folder, held open for the run: every later read and write below
    // it goes through this handle. Nothing when the folder is missing.
    std::shared_ptr<const LocalFolder> root;
    LocalFileMap files;
    // Each file's identity as its digest was taken, read from the very
    // handle that was read: an upload sends the file only while it has it.
    QHash<QString, FileIdentity> identities;
    // Each file's CRC-64 as the service computes it (see Crc64Digest),
    // taken in the same read as its MD5.
    QHash<QString, quint64> crc64s;
    // The partial files of downloads that ended without finishing: not
    // files of the map, to be removed.
    QList<FoundPartial> partials;
    // Files and folders whose names are not valid text, or that the key
    // rules refuse (a control character; on Windows a name Windows would
    // change or read as a device): no object key can name them, so they
    // are neither in the map nor compared (nor anything in such a folder).
    QList<UnnamableEntry> unnamable;
    // Files another program holds open without sharing them (a sharing
    // violation on Windows): not in the map, left as they are on both sides
    // this run, and read again on the next.
    QStringList busy;
    // What the exclude patterns left out, in the order of their paths.
    QList<ExcludedEntry> excluded;
    int filesHashed = 0;    // files read this time, not taken from the cache
    qint64 bytesHashed = 0; // bytes those reads took
};

// Reads a local folder into a LocalFileMap. The walk and the hashing run on
// worker threads, files hashed in parallel and streamed in chunks, so the
// event loop keeps running and memory stays flat however large the folder
// or its files; the map comes back in walk order, exactly as a walk on one
// thread would build it. The walk visits each folder's entries sorted by
// name. It holds the folder open and reaches everything below through that
// handle without following a link: symbolic links and junctions are
// neither walked into nor recorded, and one swapped in at any moment makes
// its entry be passed over like any link, never read.
//
// With a digest cache folder, a file whose identity is the one recorded with
// its digest by an earlier scan is not read again (see DigestCache), and
// what this scan hashed is recorded for the next one. The same record tells
// a folder that has been scanned before from a new one.
class LocalScanner
{
public:
    // pool: where the walk and the hashing run; not owned.
    explicit LocalScanner(QThreadPool *pool);

    // A missing folder scans as empty, unless the digest cache knows it from
    // an earlier scan: then it is a disk that is not there, and the scan
    // fails with missingFolderText(). Any failure of the walk or of a read
    // fails the whole scan with a KelvaneError naming the path; no partial
    // map is returned. Once cancelled is set, the walk and the reads stop
    // within a piece and the scan throws SyncCancelled. Without a digest
    // cache folder every file is read. A file named as a partial download
    // is taken for one only when its token is in recordedPartials (see
    // PartialRecord) or belongs to a download of this process under way.
    // What the exclude patterns exclude is neither read nor walked into:
    // a file of an excluded folder that cannot be read fails nothing.
    QCoro::Task<LocalScan> scan(QString folder, Cancellation::Flag cancelled = {},
                                QString digestCacheFolder = {}, QSet<QString> recordedPartials = {},
                                ExcludePatterns excluded = {}) const;

    static QString missingFolderText()
    {
        return QStringLiteral("本地文件夹不存在（请重新连接磁盘，或在任务编辑器中重新选择文件夹）");
    }
    // A file another program holds open: no failure, it is read next run.
    static QString busyText() { return QStringLiteral("文件正被其他程序占用，下次同步时重试"); }
    static QString unnamableText()
    {
        return QStringLiteral(
            "The name is not valid text (not UTF-8), so no object key can name it; rename it to "
            "sync it");
    }

private:
    QThreadPool *m_pool;
};
