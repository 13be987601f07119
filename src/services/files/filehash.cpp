/*
 * Computes the digests of a byte range in one loop, whichever source the bytes come from. Both
 * public functions wrap their source in a small reader callback and hand it to hashPieces(), which
 * checks for cancellation, reads a piece, feeds it to the wanted digests and counts it. Digests
 * enter the Result only after the loop ends normally, so a cancelled, failed or short read carries
 * just its outcome and the bytes read so far.
 */
#include "filehash.h"

#include "crc64digest.h"
#include "md5digest.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace FileHash {

namespace {

// readPiece(buffer, size, error) reads the next piece: how many bytes, 0 at
// the end, -1 with error set.
template <typename ReadPiece>
Result hashPieces(qint64 length, Digests digests, const Cancellation::Flag &cancelled, ReadPiece &&readPiece)
{
    thread_local const std::unique_ptr<char[]> buffer(new char[pieceSize]);

    std::optional<Md5Digest> md5;
    if (digests != Digests::crc64)
        md5.emplace();
    const bool wantsCrc = digests != Digests::md5;
    Crc64Digest crc;
    Result result;
    const bool toTheEnd = length < 0;
    qint64 left = length;
    while (toTheEnd || left > 0) {
        if (Cancellation::isSet(cancelled)) {
            result.outcome = Outcome::cancelled;
            return result;
        }
        // A range of 2.5 MiB is asked for as 1 MiB, 1 MiB and 512 KiB. A reader may return less
        // than asked: left drops by what arrived, and the next turn asks for the rest.
        const qint64 asked = toTheEnd ? pieceSize : std::min(pieceSize, left);
        const qint64 n = readPiece(buffer.get(), asked, &result.error);
        if (n < 0) {
            result.outcome = Outcome::failed;
            return result;
        }
        // No bytes is the normal end only for a range without a length. A length of 0 never enters
        // the loop and gives the digests of empty input.
        if (n == 0) {
            if (toTheEnd)
                break;
            result.outcome = Outcome::endedEarly;
            return result;
        }
        if (md5)
            md5->addData(buffer.get(), n);
        if (wantsCrc)
            crc.addData(buffer.get(), n);
        result.bytesRead += n;
        left -= n;
    }
    if (md5)
        result.md5 = md5->result();
    if (wantsCrc)
        result.crc64 = crc.result();
    return result;
}

} // namespace

Result of(const NativeFs::Handle &file, Range range, Digests digests, const Cancellation::Flag &cancelled)
{
    qint64 at = range.offset;
    return hashPieces(range.length, digests, cancelled, [&](char *data, qint64 size, NativeFs::Error *error) {
        const qint64 n = NativeFs::readAt(file, at, data, size, error);
        if (n > 0)
            at += n;
        return n;
    });
}

Result of(QIODevice *device, Range range, Digests digests, const Cancellation::Flag &cancelled)
{
    const auto failed = [device](NativeFs::Error *error) {
        *error = {NativeFs::ErrorKind::other, device->errorString()};
        return qint64(-1);
    };
    if (!device->seek(range.offset)) {
        Result result;
        result.outcome = Outcome::failed;
        failed(&result.error);
        return result;
    }
    return hashPieces(range.length, digests, cancelled, [&](char *data, qint64 size, NativeFs::Error *error) {
        const qint64 n = device->read(data, size);
        return n < 0 ? failed(error) : n;
    });
}

} // namespace FileHash
