#pragma once

#include "nativefs.h"
#include "utils/cancellation.h"

#include <QByteArray>
#include <QIODevice>
#include <QtGlobal>

// The MD5 and the CRC-64 of a file, or of a range of its bytes, in one
// read: each piece read feeds both digests from the same buffer, so the
// file crosses the disk once, whichever of the two are wanted. The scan
// takes both (the CRC-64 tells content apart where an ETag cannot), the
// client the MD5 of a whole file for Content-MD5, the parts the MD5 of
// each part. Runs on a worker thread: a stop request is looked at before
// every piece, so a read stops within one piece of it.
namespace FileHash {

enum class Digests { md5, crc64, both };

// The bytes from offset on: length of them, or all to the end when length
// is negative.
struct Range
{
    qint64 offset = 0;
    qint64 length = -1;
};

enum class Outcome {
    done,
    cancelled,  // stopped on request: no digest
    failed,     // a read failed: see error
    endedEarly, // the file ended before the range did (it became shorter)
};

struct Result
{
    Outcome outcome = Outcome::done;
    QByteArray md5;    // the 16 bytes, when asked for and done
    quint64 crc64 = 0; // when asked for and done
    qint64 bytesRead = 0;
    // What the system said when a read failed (busy: another program has
    // locked a part of the file).
    NativeFs::Error error;

    bool isDone() const { return outcome == Outcome::done; }
};

// The size of the pieces read; one buffer of it per worker thread, kept
// for the next file, so that twenty thousand small files cost no
// allocation each.
constexpr qint64 pieceSize = 1 << 20;

// Reads at the range's offsets, whatever the handle's position.
Result of(const NativeFs::Handle &file, Range range, Digests digests,
          const Cancellation::Flag &cancelled = {});
// Seeks the device to the range's offset, then reads on from there.
Result of(QIODevice *device, Range range, Digests digests, const Cancellation::Flag &cancelled = {});

} // namespace FileHash
