/*
 * Feeds each piece of a body to an MD5 and a CRC-64, on the caller's thread while the body is
 * small, and through two queues with a worker thread each once it grows. The caller and a worker
 * share a queue, a byte count and two flags under one mutex. The digests themselves have no lock:
 * finish(), reset() and addNow() touch them only after drain() has left both workers idle.
 */
#include "bodydigests.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One digest on a thread of its own, taking the pieces in order.
class BodyDigests::Lane
{
public:
    explicit Lane(std::function<void(const char *, qsizetype)> consume)
        : m_consume(std::move(consume)), m_thread([this] { run(); })
    {
    }
    ~Lane()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex, so that run() cannot test its condition and then miss the
            // wake-up. Pieces still queued are dropped; one being hashed is finished first.
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Lane(const Lane &) = delete;
    Lane &operator=(const Lane &) = delete;

    void push(const QByteArray &piece)
    {
        std::unique_lock lock(m_mutex);
        // Tested before the piece is added, so one piece may pass the limit: at exactly 16 MiB, a
        // piece of 1 MiB still goes in.
        m_changed.wait(lock, [this] { return m_queuedBytes <= kBacklog; });
        m_queue.push_back(piece);
        m_queuedBytes += piece.size();
        lock.unlock();
        m_changed.notify_all();
    }
    // Returns once every piece pushed before has been taken. What the lane
    // wrote is then seen by the caller: the mutex orders it.
    void drain()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            const QByteArray piece = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            // Hashing without the mutex lets push() go on meanwhile; m_busy tells drain() that an
            // empty queue is not yet a finished one.
            lock.unlock();
            m_consume(piece.constData(), piece.size());
            lock.lock();
            m_busy = false;
            m_queuedBytes -= piece.size();
            m_changed.notify_all();
        }
    }

    std::function<void(const char *, qsizetype)> m_consume;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread; // last: it starts once the rest is made
};

BodyDigests::BodyDigests() : m_md5(std::make_unique<Md5Digest>()) {}

// Members go in reverse order, so both lanes join their threads before the digests they write to
// are destroyed.
BodyDigests::~BodyDigests() = default;

void BodyDigests::add(const QByteArray &piece)
{
    if (piece.isEmpty())
        return;
    m_seen += piece.size();
    if (!m_md5Lane && m_seen <= kHashedInPlace) {
        m_md5->addData(piece.constData(), piece.size());
        m_crc.addData(piece.constData(), piece.size());
        return;
    }
    if (!m_md5Lane) {
        // Started after the bytes hashed in place: a thread sees what was
        // written before it began.
        m_md5Lane =
            std::make_unique<Lane>([this](const char *data, qsizetype size) { m_md5->addData(data, size); });
        m_crcLane =
            std::make_unique<Lane>([this](const char *data, qsizetype size) { m_crc.addData(data, size); });
    }
    m_md5Lane->push(piece);
    m_crcLane->push(piece);
}

void BodyDigests::addNow(const char *data, qsizetype size)
{
    drain();
    m_seen += size;
    m_md5->addData(data, size);
    m_crc.addData(data, size);
}

void BodyDigests::drain()
{
    if (m_md5Lane) {
        m_md5Lane->drain();
        m_crcLane->drain();
    }
}

BodyDigests::Result BodyDigests::finish()
{
    drain();
    return {m_md5->hexResult(), m_crc.result()};
}

void BodyDigests::reset()
{
    drain();
    // Lanes already started stay: they reach the digests through this, and so feed the new ones.
    m_md5 = std::make_unique<Md5Digest>();
    m_crc = Crc64Digest();
    m_seen = 0;
}
