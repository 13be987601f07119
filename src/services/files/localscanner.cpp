#include "localscanner.h"

#include "crc64digest.h"
#include "localfolder.h"
#include "md5digest.h"
#include "nativefs.h"
#include "partialrecord.h"
#include "services/digestcache.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QList>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <memory>

Q_LOGGING_CATEGORY(lcScan, "kelvane.scan", QtInfoMsg)

namespace {

struct WalkEntry
{
    qsizetype index = 0;
    QString relativePath;
    NativeFs::Name nativePath; // below the root
};

struct WalkOutcome
{
    QList<WalkEntry> files;
    QList<FoundPartial> partials;
    QStringList unnamable;
    QString error;
    bool cancelled = false;
};

struct HashOutcome
{
    QString md5;
    QString error;
    qint64 bytesRead = 0;
    quint64 crc64 = 0;
};

// One file's digest and how it was obtained.
struct DigestOutcome
{
    HashOutcome hash;
    std::optional<FileIdentity> identity; // as the digest was taken
    qint64 recordedNs = 0;
    bool hashed = false;     // read now, not taken from the cache
    bool cacheable = false;  // unchanged while it was read: worth recording
    bool passedOver = false; // no longer a plain file: a link or a folder took its place
};

NativeFs::Name joined(const NativeFs::Name &folder, const NativeFs::Name &name)
{
    if (folder.empty())
        return name;
    NativeFs::Name path = folder;
    path += NativeFs::separator();
    path += name;
    return path;
}

QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QDir::separator() + name;
}

// An entry that is not what the walk met any more, but a link, a folder
// or something else: passed over like one, never read through.
bool becameSomethingElse(NativeFs::ErrorKind kind)
{
    return kind == NativeFs::ErrorKind::isLink || kind == NativeFs::ErrorKind::notFolder ||
           kind == NativeFs::ErrorKind::isFolder || kind == NativeFs::ErrorKind::notPlainFile;
}

// Depth first, each folder's entries in name order, files and sub-folders
// interleaved. Only plain files and real folders count: symbolic links,
// junctions and special files (sockets, pipes, devices) are passed over.
// Each folder is opened through the folder it lies in, never through a
// link, and held only while its entries wait to be walked.
WalkOutcome walkFolder(std::shared_ptr<const LocalFolder> root, const Cancellation::Flag &cancelled,
                       const QSet<QString> &recordedPartials)
{
    struct Pending
    {
        std::shared_ptr<const NativeFs::Handle> parent; // none for the root
        NativeFs::Name name;                            // in parent
        NativeFs::Name nativePath;
        QString relativePath;
        bool isFolder = true;
    };

    WalkOutcome outcome;
    const auto folderError = [&](const QString &relativePath, const QString &why) {
        outcome.error = QStringLiteral("Cannot read the folder %1: %2").arg(root->pathOf(relativePath), why);
    };
    std::vector<Pending> stack;
    stack.push_back({});
    while (!stack.empty()) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        if (Cancellation::isSet(cancelled)) {
            outcome.cancelled = true;
            return outcome;
        }
        if (!item.isFolder) {
            outcome.files.append(
                WalkEntry{outcome.files.size(), std::move(item.relativePath), std::move(item.nativePath)});
            continue;
        }

        NativeFs::Error error;
        std::shared_ptr<const NativeFs::Handle> folder;
        if (!item.parent) {
            folder = std::shared_ptr<const NativeFs::Handle>(root, &root->handle());
        } else {
            NativeFs::Handle opened =
                NativeFs::openBeneath(*item.parent, item.name, NativeFs::OpenFor::folder, &error);
            if (!opened.isValid()) {
                if (error.kind == NativeFs::ErrorKind::isLink || error.kind == NativeFs::ErrorKind::notFolder)
                    continue;
                folderError(item.relativePath, error.text);
                return outcome;
            }
            folder = std::make_shared<const NativeFs::Handle>(std::move(opened));
        }

        std::vector<Pending> children;
        const bool listed = NativeFs::listFolder(
            *folder,
            [&](const NativeFs::Name &name, NativeFs::EntryKind kind) {
                if (kind != NativeFs::EntryKind::file && kind != NativeFs::EntryKind::folder)
                    return true;
                const std::optional<QString> text = NativeFs::nameText(name);
                if (!text) {
                    outcome.unnamable.append(joined(item.relativePath, NativeFs::displayText(name)));
                    return true;
                }
                const QString relativePath = joined(item.relativePath, *text);
                if (kind == NativeFs::EntryKind::file) {
                    const std::optional<QString> token = PartialRecord::tokenOf(*text);
                    if (token && (recordedPartials.contains(*token) || PartialRecord::isInUse(*token))) {
                        outcome.partials.append({relativePath, *token});
                        return true;
                    }
                }
                children.push_back({folder, name, joined(item.nativePath, name), relativePath,
                                    kind == NativeFs::EntryKind::folder});
                return true;
            },
            &error);
        if (!listed) {
            folderError(item.relativePath, error.text);
            return outcome;
        }
        std::sort(children.begin(), children.end(),
                  [](const Pending &a, const Pending &b) { return a.relativePath < b.relativePath; });
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back(std::move(*child));
    }
    return outcome;
}

HashOutcome hashFile(const NativeFs::Handle &file, const QString &path, const Cancellation::Flag &cancelled)
{
    // One buffer per worker thread: a big file streams through it in chunks,
    // and twenty thousand small files cost no allocation each.
    constexpr qsizetype kChunk = 1 << 20;
    thread_local std::unique_ptr<char[]> buffer(new char[kChunk]);

    // Both digests from the one read: the file crosses the disk once.
    Md5Digest digest;
    Crc64Digest crc;
    qint64 bytesRead = 0;
    for (;;) {
        if (Cancellation::isSet(cancelled))
            return {};
        NativeFs::Error error;
        const qint64 n = NativeFs::readSome(file, buffer.get(), kChunk, &error);
        if (n < 0)
            return {{}, QStringLiteral("Cannot read %1: %2").arg(path, error.text)};
        if (n == 0)
            break;
        digest.addData(buffer.get(), n);
        crc.addData(buffer.get(), n);
        bytesRead += n;
    }
    return {digest.hexResult(), {}, bytesRead, crc.result()};
}

DigestOutcome digestOf(const WalkEntry &entry, const LocalFolder &root, const DigestCache *cache,
                       const Cancellation::Flag &cancelled)
{
    DigestOutcome outcome;
    // The clock is read before the identity: a change after that moment
    // either shows in the identity or falls in the racy window.
    outcome.recordedNs = wallClockNs();
    NativeFs::Error error;
    const NativeFs::Handle file =
        NativeFs::openBeneath(root.handle(), entry.nativePath, NativeFs::OpenFor::reading, &error);
    if (!file.isValid()) {
        if (becameSomethingElse(error.kind))
            outcome.passedOver = true;
        else
            outcome.hash.error =
                QStringLiteral("Cannot read %1: %2").arg(root.pathOf(entry.relativePath), error.text);
        return outcome;
    }
    const std::optional<NativeFs::Status> status = NativeFs::statusOf(file, &error);
    if (!status) {
        outcome.hash.error =
            QStringLiteral("Cannot read %1: %2").arg(root.pathOf(entry.relativePath), error.text);
        return outcome;
    }
    outcome.identity = status->identity;
    if (cache) {
        if (const CachedDigest *known = cache->trustedEntry(entry.relativePath, *outcome.identity)) {
            outcome.hash.md5 = known->md5;
            outcome.hash.crc64 = *known->crc64;
            return outcome;
        }
    }
    outcome.hashed = true;
    outcome.hash = hashFile(file, root.pathOf(entry.relativePath), cancelled);
    // Written to while it was read: the digest may match no version of it.
    const std::optional<NativeFs::Status> after = NativeFs::statusOf(file, &error);
    outcome.cacheable = outcome.hash.error.isEmpty() && after && after->identity == outcome.identity;
    return outcome;
}

struct AssembledMap
{
    LocalScan scan;
    QString error;
    // What the digest cache is to learn.
    QList<std::pair<QString, CachedDigest>> fresh;
    QStringList gone;
};

// The map in walk order, or the first failure in walk order. The walk, the
// digests and the cache are taken by value so that they are freed here, off
// the user-interface thread.
AssembledMap assemble(QList<WalkEntry> files, QFuture<DigestOutcome> hashing,
                      std::shared_ptr<const DigestCache> cache, QFuture<DigestCache> loaded)
{
    // The future keeps a copy of the cache it loaded.
    loaded = QFuture<DigestCache>();
    AssembledMap assembled;
    LocalScan &scan = assembled.scan;
    scan.files.reserve(files.size());
    scan.identities.reserve(files.size());
    scan.crc64s.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        // One at a time: a copy of all the digests at once would be one
        // more entry per file at the scan's peak.
        const DigestOutcome digest = hashing.resultAt(int(i));
        if (!digest.hash.error.isEmpty()) {
            assembled = {};
            assembled.error = digest.hash.error;
            return assembled;
        }
        if (digest.passedOver)
            continue;
        const QString &relativePath = files.at(i).relativePath;
        scan.files.insert(relativePath, digest.hash.md5);
        scan.crc64s.insert(relativePath, digest.hash.crc64);
        if (digest.identity)
            scan.identities.insert(relativePath, *digest.identity);
        if (digest.hashed) {
            ++scan.filesHashed;
            scan.bytesHashed += digest.hash.bytesRead;
        }
        if (digest.cacheable)
            assembled.fresh.append({relativePath, CachedDigest{*digest.identity, digest.recordedNs,
                                                               digest.hash.md5, digest.hash.crc64}});
    }
    if (cache) {
        for (auto it = cache->entries().cbegin(); it != cache->entries().cend(); ++it) {
            if (!scan.files.contains(it.key()))
                assembled.gone.append(it.key());
        }
    }
    return assembled;
}

bool knownFolder(const QString &cacheFile, const QString &folder)
{
    return DigestCache::knowsFolder(cacheFile, folder);
}

void saveDigests(const QString &cacheFile, const QString &folder,
                 const QList<std::pair<QString, CachedDigest>> &fresh, const QStringList &gone)
{
    QString error;
    if (!DigestCache::save(cacheFile, folder, fresh, gone, &error))
        qCWarning(lcScan) << "cannot record the digests of" << folder << "in" << cacheFile << ":" << error;
}

} // namespace

LocalScanner::LocalScanner(QThreadPool *pool) : m_pool(pool) {}

QCoro::Task<LocalScan> LocalScanner::scan(QString folder, Cancellation::Flag cancelled,
                                          QString digestCacheFolder, QSet<QString> recordedPartials) const
{
    const QString cacheFile =
        digestCacheFolder.isEmpty() ? QString() : DigestCache::fileFor(digestCacheFolder, folder);
    std::shared_ptr<const LocalFolder> root;
    try {
        root = LocalFolder::open(folder);
    } catch (const FileAccessError &e) {
        if (e.kind() != NativeFs::ErrorKind::notFound)
            throw;
    }
    if (!root) {
        // A folder scanned before that is gone is a disk that is not there
        // (unplugged, not mounted): taken for an empty one, a download
        // would fill the system disk in its place.
        const bool known =
            !cacheFile.isEmpty() && co_await QtConcurrent::run(m_pool, &knownFolder, cacheFile, folder);
        if (known)
            throw KelvaneError(missingFolderText());
        co_return LocalScan();
    }

    // The cache loads while the folder is walked.
    QFuture<DigestCache> loading;
    if (!cacheFile.isEmpty())
        loading = QtConcurrent::run(m_pool, DigestCache::load, cacheFile, folder);
    WalkOutcome walk = co_await QtConcurrent::run(m_pool, walkFolder, root, cancelled, recordedPartials);
    std::shared_ptr<const DigestCache> cache;
    if (!cacheFile.isEmpty())
        cache = std::make_shared<const DigestCache>(co_await loading);
    if (walk.cancelled || Cancellation::isSet(cancelled))
        throw SyncCancelled();
    if (!walk.error.isEmpty())
        throw KelvaneError(walk.error);
    if (walk.files.isEmpty()) {
        if (cache && (!cache->entries().isEmpty() || !cache->knowsFolder()))
            co_await QtConcurrent::run(m_pool, saveDigests, cacheFile, folder,
                                       QList<std::pair<QString, CachedDigest>>(), cache->entries().keys());
        LocalScan scan;
        scan.root = root;
        scan.partials = walk.partials;
        scan.unnamable = walk.unnamable;
        co_return scan;
    }

    // Once a file fails, files later in walk order are not read any more;
    // files earlier in walk order still are, so the error reported is the
    // one a walk on one thread would have stopped at.
    auto firstFailure = std::make_shared<std::atomic<qsizetype>>(walk.files.size());
    QFuture<DigestOutcome> hashing = QtConcurrent::mapped(
        m_pool, walk.files, [firstFailure, cancelled, cache, root](const WalkEntry &entry) {
            if (entry.index > firstFailure->load(std::memory_order_relaxed) || Cancellation::isSet(cancelled))
                return DigestOutcome{};
            DigestOutcome outcome = digestOf(entry, *root, cache.get(), cancelled);
            if (!outcome.hash.error.isEmpty()) {
                qsizetype seen = firstFailure->load();
                while (entry.index < seen && !firstFailure->compare_exchange_weak(seen, entry.index)) {
                }
            }
            return outcome;
        });
    co_await hashing;
    if (Cancellation::isSet(cancelled))
        throw SyncCancelled();

    // Tens of thousands of entries take the user-interface thread too long
    // to put together, so the map is built where the hashing ran.
    const bool cached = bool(cache);
    const bool knewFolder = cache && cache->knowsFolder();
    AssembledMap assembled = co_await QtConcurrent::run(
        m_pool, assemble, std::move(walk.files), std::move(hashing), std::move(cache), std::move(loading));
    if (!assembled.error.isEmpty())
        throw KelvaneError(assembled.error);
    if (cached && (!assembled.fresh.isEmpty() || !assembled.gone.isEmpty() || !knewFolder))
        co_await QtConcurrent::run(m_pool, saveDigests, cacheFile, folder, std::move(assembled.fresh),
                                   std::move(assembled.gone));
    assembled.scan.root = root;
    assembled.scan.partials = walk.partials;
    assembled.scan.unnamable = walk.unnamable;
    co_return std::move(assembled.scan);
}
