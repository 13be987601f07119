#pragma once

#include "orderedmap.h"

#include <QCoro/QCoroTask>
#include <QString>

class QThreadPool;

// Relative path (with the platform's separator) to the lower-case hexadecimal
// MD5 of the file, in the order of the folder walk.
using LocalFileMap = OrderedMap<QString>;

// Reads a local folder into a LocalFileMap. The walk and the hashing run on
// worker threads, files hashed in parallel and streamed in chunks, so the
// event loop keeps running and memory stays flat however large the folder
// or its files; the map comes back in walk order, exactly as a walk on one
// thread would build it. The walk visits each folder's entries sorted by
// name and never follows a link: symbolic links and junctions are neither
// walked into nor recorded.
class LocalScanner
{
public:
    // pool: where the walk and the hashing run; not owned.
    explicit LocalScanner(QThreadPool *pool);

    // A missing folder scans as empty. Any failure of the walk or of a read
    // fails the whole scan with a KelvaneError naming the path; no partial
    // map is returned.
    QCoro::Task<LocalFileMap> scan(QString folder) const;

private:
    QThreadPool *m_pool;
};
