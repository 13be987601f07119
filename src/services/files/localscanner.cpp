#include "localscanner.h"

#include "filehash.h"
#include "localfolder.h"
#include "nativefs.h"
#include "partialrecord.h"
#include "services/storage/digestcache.h"
#include "services/sync/pathrules.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QList>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <memory>

Q_LOGGING_CATEGORY(lcScan, "kelvane.scan", QtInfoMsg)

namespace {

// One file the walk found and, once the hashing has been by, what it
// learnt of it. Each slot is filled in by one thread, in place: the scan
// keeps nothing per file but these until the map is put together.
struct ScanSlot
{
    qsizetype index = 0;
    QString relativePath;
    NativeFs::Name nativePath;            // below the root
    std::optional<FileIdentity> identity; // as the digest was taken
    qint64 recordedNs = 0;
    qint64 bytesRead = 0;
    quint64 crc64 = 0;
    std::array<quint8, 16> md5{};
    QString error;
    bool hashed = false;     // read now, not taken from the cache
    bool cacheable = false;  // unchanged while it was read: worth recording
    bool passedOver = false; // no longer a plain file: a link or a folder took its place
    bool busy = false;       // held open by another program that shares it with none
};

// Shared, not copied: a future hands its result out as a copy, and a copy
// of every slot would be made on the thread that awaits it.
using ScanSlots = std::shared_ptr<std::deque<ScanSlot>>;

struct WalkOutcome
{
    ScanSlots files = std::make_shared<std::deque<ScanSlot>>();
    QList<FoundPartial> partials;
    QList<UnnamableEntry> unnamable;
    QList<ExcludedEntry> excluded;
    QString error;
    bool cancelled = false;
};

QString hexOf(const std::array<quint8, 16> &md5)
{
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(md5.data()), qsizetype(md5.size())).toHex());
}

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
// link, and held only while its entries wait to be walked. An entry the
// exclude patterns take out is passed over as it is met: an excluded
// folder is never opened.
WalkOutcome walkFolder(std::shared_ptr<const LocalFolder> root, const Cancellation::Flag &cancelled,
                       const QSet<QString> &recordedPartials, const ExcludePatterns &excluded)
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
    const PathRules rules = PathRules::native();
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
            ScanSlot slot;
            slot.index = qsizetype(outcome.files->size());
            slot.relativePath = std::move(item.relativePath);
            slot.nativePath = std::move(item.nativePath);
            outcome.files->push_back(std::move(slot));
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
                    outcome.unnamable.append({joined(item.relativePath, NativeFs::displayText(name)),
                                              LocalScanner::unnamableText()});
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
                // After the partial files, which are the program's own and go
                // whatever the patterns say ("*.part" would take them); before
                // the key rules: what the user left out is no problem of theirs.
                if (!excluded.isEmpty()) {
                    const bool isFolder = kind == NativeFs::EntryKind::folder;
                    if (std::optional<QString> pattern =
                            excluded.ownExclusion(rules.toRelativeKey(relativePath), isFolder)) {
                        outcome.excluded.append({relativePath, *pattern, isFolder});
                        return true;
                    }
                }
                // A name whose key a download would refuse is never uploaded
                // either: the object could not come back as this file.
                if (const std::optional<QString> refusal = rules.localNameRefusal(*text)) {
                    outcome.unnamable.append({relativePath, *refusal});
                    return true;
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
    std::sort(outcome.excluded.begin(), outcome.excluded.end(),
              [](const ExcludedEntry &a, const ExcludedEntry &b) { return a.relativePath < b.relativePath; });
    return outcome;
}

void digestOf(ScanSlot &slot, const LocalFolder &root, const DigestLookup *cache,
              const Cancellation::Flag &cancelled)
{
    // The clock is read before the identity: a change after that moment
    // either shows in the identity or falls in the racy window.
    slot.recordedNs = wallClockNs();
    NativeFs::Error error;
    const NativeFs::Handle file =
        NativeFs::openBeneath(root.handle(), slot.nativePath, NativeFs::OpenFor::reading, &error);
    if (!file.isValid()) {
        if (becameSomethingElse(error.kind))
            slot.passedOver = true;
        else if (error.kind == NativeFs::ErrorKind::busy)
            slot.busy = true;
        else
            slot.error = QStringLiteral("Cannot read %1: %2").arg(root.pathOf(slot.relativePath), error.text);
        return;
    }
    const std::optional<NativeFs::Status> status = NativeFs::statusOf(file, &error);
    if (!status) {
        slot.error = QStringLiteral("Cannot read %1: %2").arg(root.pathOf(slot.relativePath), error.text);
        return;
    }
    slot.identity = status->identity;
    if (cache) {
        if (const std::optional<DigestLookup::Digests> known =
                cache->trusted(slot.relativePath, *slot.identity)) {
            slot.md5 = known->md5;
            slot.crc64 = known->crc64;
            return;
        }
    }
    slot.hashed = true;
    // Both digests from the one read: the file crosses the disk once.
    const FileHash::Result hash = FileHash::of(file, {}, FileHash::Digests::both, cancelled);
    if (hash.outcome == FileHash::Outcome::failed) {
        // A part of it is locked by another program.
        if (hash.error.kind == NativeFs::ErrorKind::busy) {
            slot.busy = true;
            slot.hashed = false;
            return;
        }
        slot.error =
            QStringLiteral("Cannot read %1: %2").arg(root.pathOf(slot.relativePath), hash.error.text);
    }
    if (hash.isDone()) {
        slot.bytesRead = hash.bytesRead;
        slot.crc64 = hash.crc64;
    }
    if (hash.md5.size() == qsizetype(slot.md5.size()))
        std::copy(hash.md5.cbegin(), hash.md5.cend(), slot.md5.begin());
    else if (slot.error.isEmpty() && !Cancellation::isSet(cancelled))
        slot.error = QStringLiteral("Cannot read %1: no digest").arg(root.pathOf(slot.relativePath));
    // Written to while it was read: the digest may match no version of it.
    const std::optional<NativeFs::Status> after = NativeFs::statusOf(file, &error);
    slot.cacheable = slot.error.isEmpty() && after && after->identity == slot.identity;
}

void saveDigests(const QString &cacheFile, const QString &folder,
                 const std::function<void(const DigestCache::Record &)> &fresh, const QStringList &gone)
{
    QString error;
    if (!DigestCache::saveEach(cacheFile, folder, fresh, gone, &error))
        qCWarning(lcScan) << "cannot record the digests of" << folder << "in" << cacheFile << ":" << error;
}

struct AssembledMap
{
    LocalScan scan;
    QString error;
};

// The first failure in walk order, or what the digest cache is to learn,
// written from the slots as they are, then the map in walk order, each
// slot let go as soon as the map has what it needs of it: the slots and
// the map are never both whole. The slots and the cache are taken by value
// so that they are freed here, off the user-interface thread.
AssembledMap assemble(ScanSlots slots, std::shared_ptr<const DigestLookup> cache, QString cacheFile,
                      QString folder)
{
    std::deque<ScanSlot> &files = *slots;
    AssembledMap assembled;
    qsizetype fresh = 0;
    qsizetype cachedKept = 0; // entries of the cache whose paths the scan found
    for (const ScanSlot &slot : files) {
        if (!slot.error.isEmpty()) {
            assembled.error = slot.error;
            return assembled;
        }
        if (slot.passedOver || slot.busy)
            continue;
        if (slot.cacheable)
            ++fresh;
        if (cache)
            cachedKept += cache->countOf(slot.relativePath);
    }
    const bool cached = bool(cache);
    const bool someGone = cache && cachedKept < cache->size();
    if (cache && (fresh > 0 || !cache->knowsFolder())) {
        const auto record = [&files](const DigestCache::Record &take) {
            for (const ScanSlot &slot : files) {
                if (slot.cacheable && !slot.passedOver)
                    take(slot.relativePath,
                         CachedDigest{*slot.identity, slot.recordedNs, hexOf(slot.md5), slot.crc64});
            }
        };
        saveDigests(cacheFile, folder, record, {});
    }
    cache.reset();

    LocalScan &scan = assembled.scan;
    scan.files.reserve(qsizetype(files.size()));
    scan.identities.reserve(qsizetype(files.size()));
    scan.crc64s.reserve(qsizetype(files.size()));
    for (; !files.empty(); files.pop_front()) {
        const ScanSlot &slot = files.front();
        if (slot.passedOver)
            continue;
        if (slot.busy) {
            scan.busy.append(slot.relativePath);
            continue;
        }
        scan.files.insert(slot.relativePath, hexOf(slot.md5));
        scan.crc64s.insert(slot.relativePath, slot.crc64);
        if (slot.identity)
            scan.identities.insert(slot.relativePath, *slot.identity);
        if (slot.hashed) {
            ++scan.filesHashed;
            scan.bytesHashed += slot.bytesRead;
        }
    }
    // Names of gone paths only when there are any: a folder as it was costs
    // no second read of the cache.
    if (cached && someGone) {
        const QStringList gone = DigestCache::pathsBut(cacheFile, folder, [&scan](const QString &path) {
            return scan.files.contains(path) || scan.busy.contains(path);
        });
        if (!gone.isEmpty())
            saveDigests(
                cacheFile, folder, [](const DigestCache::Record &) {}, gone);
    }
    return assembled;
}

std::shared_ptr<const DigestLookup> loadLookup(const QString &cacheFile, const QString &folder)
{
    return std::make_shared<const DigestLookup>(DigestLookup::load(cacheFile, folder));
}

// A folder with no file left: every entry of its cache goes.
void forgetAll(const QString &cacheFile, const QString &folder, bool knewFolder)
{
    const QStringList gone = DigestCache::pathsBut(cacheFile, folder, [](const QString &) { return false; });
    if (!gone.isEmpty() || !knewFolder)
        saveDigests(
            cacheFile, folder, [](const DigestCache::Record &) {}, gone);
}

bool knownFolder(const QString &cacheFile, const QString &folder)
{
    return DigestCache::knowsFolder(cacheFile, folder);
}

} // namespace

LocalScanner::LocalScanner(QThreadPool *pool) : m_pool(pool) {}

QCoro::Task<LocalScan> LocalScanner::scan(QString folder, Cancellation::Flag cancelled,
                                          QString digestCacheFolder, QSet<QString> recordedPartials,
                                          ExcludePatterns excluded) const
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
    QFuture<std::shared_ptr<const DigestLookup>> loading;
    if (!cacheFile.isEmpty())
        loading = QtConcurrent::run(m_pool, loadLookup, cacheFile, folder);
    WalkOutcome walk = co_await QtConcurrent::run(m_pool, walkFolder, root, cancelled, recordedPartials,
                                                  std::move(excluded));
    std::shared_ptr<const DigestLookup> cache;
    if (!cacheFile.isEmpty())
        cache = co_await loading;
    loading = {};
    if (walk.cancelled || Cancellation::isSet(cancelled))
        throw SyncCancelled();
    if (!walk.error.isEmpty())
        throw KelvaneError(walk.error);
    if (walk.files->empty()) {
        if (cache)
            co_await QtConcurrent::run(m_pool, forgetAll, cacheFile, folder, cache->knowsFolder());
        LocalScan scan;
        scan.root = root;
        scan.partials = walk.partials;
        scan.unnamable = walk.unnamable;
        scan.excluded = walk.excluded;
        co_return scan;
    }

    // Once a file fails, files later in walk order are not read any more;
    // files earlier in walk order still are, so the error reported is the
    // one a walk on one thread would have stopped at.
    auto firstFailure = std::make_shared<std::atomic<qsizetype>>(qsizetype(walk.files->size()));
    QFuture<void> hashing =
        QtConcurrent::map(m_pool, *walk.files, [firstFailure, cancelled, cache, root](ScanSlot &slot) {
            if (slot.index > firstFailure->load(std::memory_order_relaxed) || Cancellation::isSet(cancelled))
                return;
            digestOf(slot, *root, cache.get(), cancelled);
            if (!slot.error.isEmpty()) {
                qsizetype seen = firstFailure->load();
                while (slot.index < seen && !firstFailure->compare_exchange_weak(seen, slot.index)) {
                }
            }
        });
    co_await hashing;
    if (Cancellation::isSet(cancelled))
        throw SyncCancelled();

    // Tens of thousands of entries take the user-interface thread too long
    // to put together, so the map is built, and the cache written, where
    // the hashing ran.
    AssembledMap assembled = co_await QtConcurrent::run(m_pool, assemble, std::move(walk.files),
                                                        std::move(cache), cacheFile, folder);
    if (!assembled.error.isEmpty())
        throw KelvaneError(assembled.error);
    assembled.scan.root = root;
    assembled.scan.partials = walk.partials;
    assembled.scan.unnamable = walk.unnamable;
    assembled.scan.excluded = walk.excluded;
    co_return std::move(assembled.scan);
}
