#pragma once

#include "services/oss/ossservice.h"
#include "services/sync/multipartrecord.h"
#include "utils/cancellation.h"
#include "utils/error.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class LocalFolder;
class QThreadPool;

// When a file goes up in parts, and in which parts.
struct MultipartSettings
{
    // From this size on a file is uploaded in parts: one PutObject holds at
    // most 5 GB, and a big file cut midway continues where it was.
    static constexpr qint64 kDefaultThreshold = 100LL * 1024 * 1024;
    static constexpr qint64 kDefaultMinPartSize = 8LL * 1024 * 1024;
    // The service takes at most this many parts for one object.
    static constexpr int kMaxParts = 10'000;
    // An upload begun longer ago than this is not continued but aborted:
    // its parts cost storage all the while.
    static constexpr qint64 kKeepForMs = 7LL * 24 * 3600 * 1000;

    qint64 threshold = kDefaultThreshold;
    qint64 minPartSize = kDefaultMinPartSize;
    // A part size spread over the most parts is rounded up to a multiple of
    // this.
    qint64 partRounding = 1024 * 1024;
    // Parts of one file sent at once, within the run's request slots.
    int partsInFlight = 4;

    // max(minPartSize, size / 10,000 rounded up to whole partRounding).
    qint64 partSizeFor(qint64 fileSize) const;
};

// The requests a pass may have in flight, handed out in the order they were
// asked for. A file in parts asks for one per part and gives it back when
// the part is answered, so a big file neither holds the run up for the
// small files queued behind it nor waits behind them for longer than one
// request each. Single-threaded: every user runs on the same event loop.
class RequestSlots
{
public:
    explicit RequestSlots(int count) : m_free(count) {}
    RequestSlots(const RequestSlots &) = delete;
    RequestSlots &operator=(const RequestSlots &) = delete;

    // Holds one slot while it lives.
    class Held
    {
    public:
        explicit Held(RequestSlots *slots) : m_slots(slots) {}
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
        ~Held()
        {
            if (m_slots)
                m_slots->release();
        }

    private:
        RequestSlots *m_slots;
    };

    // co_await acquire() waits for a slot; the Held made right after it
    // gives the slot back.
    struct Waiter
    {
        RequestSlots *slots;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };
    Waiter acquire() { return Waiter{this}; }
    int freeSlots() const { return m_free; }

private:
    void release();

    int m_free;
    std::deque<std::coroutine_handle<>> m_waiting;
};

// One file to upload in parts, and what it may use for that.
struct MultipartJob
{
    OssService *oss = nullptr;
    std::shared_ptr<const LocalFolder> root; // the folder the scan held
    QString relativePath;
    QString key;
    // What the completed object may replace (see UploadGuard).
    UploadGuard guard;
    QString md5;                  // as the scan found it
    std::optional<quint64> crc64; // as the scan found it
    FileIdentity identity;        // as the scan found it
    MultipartSettings settings;
    RequestSlots *slots = nullptr;
    QThreadPool *pool = nullptr;
    const Cancellation *cancellation = nullptr;
    // Where the upload is kept for a later run; an empty cacheFile keeps
    // nothing, and an upload that fails is aborted at once.
    QString cacheFile;
    QString taskFolder;
    QString remote;
    // Where every upload begun is noted apart from the cache (see
    // MultipartRecord::noteBegun); empty notes nothing.
    QString journal;
    // Called after each part the service took.
    std::function<void()> onPart;
};

// What the service holds, or would assemble, is not what the scan read of
// the file (their CRC-64s differ): the scan's digests of it are wrong.
class ContentMismatch : public KelvaneError
{
public:
    using KelvaneError::KelvaneError;
};

// Uploads a file in parts and gives back what the service answered for the
// whole object. An earlier upload of the same version of the file (resume)
// is continued: ListParts tells what the service holds; parts missing, or
// not matching what the file holds there, are sent (again); an upload the
// service no longer knows starts afresh. A file that changes meanwhile, or
// whose CRC-64 is not what the service computed, fails and its upload is
// aborted; any other failure keeps the upload on record for the next run.
QCoro::Task<OssUploaded> uploadInParts(MultipartJob job, std::optional<MultipartEntry> resume);

// What a pass means to upload of one path, to tell whether an upload on
// record may be continued.
struct WantedUpload
{
    QString key;
    QString md5;
    FileIdentity identity;
};

// Whether a recorded upload may be continued for this file now.
bool canContinue(const MultipartEntry &entry, const QString &relativePath, const WantedUpload &wanted,
                 const MultipartSettings &settings, qint64 nowMs);

// Settles the uploads in parts on record for remote before a pass: those
// that may continue for a path of wanted are returned by path; every other
// one (its file changed, is gone or equal now, or it is older than
// kKeepForMs) is aborted and forgotten. The uploads that deleted tasks left
// on the ledger for this bucket are aborted too, and so are those the
// journal notes for this task folder and remote that its cache no longer
// records (the cache was deleted): the service's listing of unfinished
// uploads under prefix tells which of them are still open. Only ids on
// record or in the journal are ever aborted. A failed abort stays on
// record for the next run.
QCoro::Task<QHash<QString, MultipartEntry>>
takeOverRecordedUploads(OssService *oss, QThreadPool *pool, const Cancellation *cancellation,
                        QString cacheFolder, QString cacheFile, QString taskFolder, QString remote,
                        QHash<QString, WantedUpload> wanted, MultipartSettings settings, QString journal = {},
                        QString prefix = {});
