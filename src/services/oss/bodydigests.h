#pragma once

#include "services/files/crc64digest.h"
#include "services/files/md5digest.h"

#include <QByteArray>
#include <QString>
#include <memory>

// The MD5 and the CRC-64 of a body that arrives in pieces. Together they
// cost more than receiving the body: on the thread that reads the answer
// they would cap a download at what one core hashes. From the first
// sizeable body on, each of them runs on a thread of its own, fed with the
// pieces as they are (shared, never copied); a small body is hashed where it
// arrives, which is cheaper than waking a thread for it.
//
// Not thread-safe itself: one owner calls it, from one thread at a time.
class BodyDigests
{
public:
    BodyDigests();
    ~BodyDigests();
    BodyDigests(const BodyDigests &) = delete;
    BodyDigests &operator=(const BodyDigests &) = delete;

    // The next piece of the body. Returns at once unless the digests are
    // more than a few megabytes behind, and then once they caught up that
    // far: what waits for them is bounded, and the network stack holds the
    // rest of the body back.
    void add(const QByteArray &piece);
    // Bytes the caller read itself (those kept from an earlier try), taken
    // on the calling thread once the digests have caught up.
    void addNow(const char *data, qsizetype size);

    struct Result
    {
        QString md5; // lower-case hexadecimal
        quint64 crc64 = 0;
    };
    // Once every piece is in; call once, or reset() first.
    Result finish();
    // Forgets every piece: the body starts over.
    void reset();

    // How far the digests may fall behind before add() waits.
    static constexpr qint64 kBacklog = 16 << 20;
    // A body up to this size is hashed on the calling thread.
    static constexpr qint64 kHashedInPlace = 512 << 10;

private:
    class Lane;
    void drain();

    std::unique_ptr<Md5Digest> m_md5;
    Crc64Digest m_crc;
    std::unique_ptr<Lane> m_md5Lane;
    std::unique_ptr<Lane> m_crcLane;
    qint64 m_seen = 0;
};
