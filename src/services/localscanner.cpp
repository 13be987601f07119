#include "localscanner.h"

#include "digestcache.h"
#include "md5digest.h"
#include "partialdownload.h"
#include "pathrules.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

Q_LOGGING_CATEGORY(lcScan, "kelvane.scan", QtInfoMsg)

namespace {

struct WalkEntry
{
    qsizetype index = 0;
    fs::path path;
    QString relativePath;
};

struct WalkOutcome
{
    QList<WalkEntry> files;
    QStringList partials;
    QString error;
    bool cancelled = false;
};

struct HashOutcome
{
    QString md5;
    QString error;
    qint64 bytesRead = 0;
};

// One file's digest and how it was obtained.
struct DigestOutcome
{
    HashOutcome hash;
    std::optional<FileIdentity> identity; // as the digest was taken
    qint64 recordedNs = 0;
    bool hashed = false;    // read now, not taken from the cache
    bool cacheable = false; // unchanged while it was read: worth recording
};

// Path texts for messages and for the map, whichever string type the
// platform's file system library speaks.
[[maybe_unused]] QString pathText(const std::string &native)
{
    return QFile::decodeName(native.c_str());
}

[[maybe_unused]] QString pathText(const std::wstring &native)
{
    return QString::fromStdWString(native);
}

QString pathText(const fs::path &path)
{
    return QDir::toNativeSeparators(pathText(path.native()));
}

QString systemErrorText(const std::error_code &ec)
{
    return QString::fromLocal8Bit(ec.message().c_str());
}

QString folderError(const fs::path &folder, const std::error_code &ec)
{
    return QStringLiteral("Cannot read the folder %1: %2").arg(pathText(folder), systemErrorText(ec));
}

// Depth first, each folder's entries in name order, files and sub-folders
// interleaved. Only plain files and real folders count: symbolic links,
// junctions and special files (sockets, pipes, devices) are passed over.
WalkOutcome walkFolder(const fs::path &root, const Cancellation::Flag &cancelled)
{
    struct Pending
    {
        fs::path path;
        QString relativePath;
        bool isFolder;
    };
    const QChar separator = PathRules::native().separator();

    WalkOutcome outcome;
    std::vector<Pending> stack;
    stack.push_back({root, QString(), true});
    while (!stack.empty()) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        if (Cancellation::isSet(cancelled)) {
            outcome.cancelled = true;
            return outcome;
        }
        if (!item.isFolder) {
            outcome.files.append(
                WalkEntry{outcome.files.size(), std::move(item.path), std::move(item.relativePath)});
            continue;
        }

        std::vector<Pending> children;
        std::error_code ec;
        fs::directory_iterator it(item.path, ec);
        if (ec) {
            outcome.error = folderError(item.path, ec);
            return outcome;
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            const fs::file_status status = it->symlink_status(ec);
            if (ec)
                break;
            const bool isFolder = status.type() == fs::file_type::directory;
            if (!isFolder && status.type() != fs::file_type::regular)
                continue;
            const fs::path &path = it->path();
            // Some file system libraries report a Windows junction as a
            // folder; Qt knows it for what it is (always false elsewhere).
            if (isFolder && QFileInfo(path).isJunction())
                continue;
            const QString name = pathText(path.filename().native());
            if (!isFolder && PartialDownload::isPartialName(name)) {
                outcome.partials.append(pathText(path));
                continue;
            }
            children.push_back(
                {path, item.relativePath.isEmpty() ? name : item.relativePath + separator + name, isFolder});
        }
        if (ec) {
            outcome.error = folderError(item.path, ec);
            return outcome;
        }
        std::sort(children.begin(), children.end(),
                  [](const Pending &a, const Pending &b) { return a.relativePath < b.relativePath; });
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back(std::move(*child));
    }
    return outcome;
}

HashOutcome hashFile(const fs::path &path, const Cancellation::Flag &cancelled)
{
    // One buffer per worker thread: a big file streams through it in chunks,
    // and twenty thousand small files cost no allocation each.
    constexpr qsizetype kChunk = 1 << 20;
    thread_local std::unique_ptr<char[]> buffer(new char[kChunk]);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {{}, QStringLiteral("Cannot read %1: %2").arg(pathText(path), file.errorString())};
    Md5Digest digest;
    qint64 bytesRead = 0;
    for (;;) {
        if (Cancellation::isSet(cancelled))
            return {};
        const qint64 n = file.read(buffer.get(), kChunk);
        if (n < 0)
            return {{}, QStringLiteral("Cannot read %1: %2").arg(pathText(path), file.errorString())};
        if (n == 0)
            break;
        digest.addData(buffer.get(), n);
        bytesRead += n;
    }
    return {digest.hexResult(), {}, bytesRead};
}

DigestOutcome digestOf(const WalkEntry &entry, const DigestCache *cache, const Cancellation::Flag &cancelled)
{
    DigestOutcome outcome;
    // The clock is read before the identity: a change after that moment
    // either shows in the identity or falls in the racy window.
    outcome.recordedNs = wallClockNs();
    outcome.identity = readFileIdentity(entry.path);
    if (cache && outcome.identity) {
        if (std::optional<QString> md5 = cache->trustedDigest(entry.relativePath, *outcome.identity)) {
            outcome.hash.md5 = std::move(*md5);
            return outcome;
        }
    }
    outcome.hashed = true;
    outcome.hash = hashFile(entry.path, cancelled);
    // Written to while it was read: the digest may match no version of it.
    outcome.cacheable =
        outcome.hash.error.isEmpty() && outcome.identity && readFileIdentity(entry.path) == outcome.identity;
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

// The map in walk order, or the first failure in walk order.
AssembledMap assemble(const QList<WalkEntry> &files, const QFuture<DigestOutcome> &hashing,
                      std::shared_ptr<const DigestCache> cache)
{
    AssembledMap assembled;
    LocalScan &scan = assembled.scan;
    const QList<DigestOutcome> digests = hashing.results();
    scan.files.reserve(files.size());
    scan.identities.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const DigestOutcome &digest = digests.at(i);
        if (!digest.hash.error.isEmpty()) {
            assembled = {};
            assembled.error = digest.hash.error;
            return assembled;
        }
        const QString &relativePath = files.at(i).relativePath;
        scan.files.insert(relativePath, digest.hash.md5);
        if (digest.identity)
            scan.identities.insert(relativePath, *digest.identity);
        if (digest.hashed) {
            ++scan.filesHashed;
            scan.bytesHashed += digest.hash.bytesRead;
        }
        if (digest.cacheable)
            assembled.fresh.append({relativePath, CachedDigest{*digest.identity, digest.recordedNs, digest.hash.md5}});
    }
    if (cache) {
        for (auto it = cache->entries().cbegin(); it != cache->entries().cend(); ++it) {
            if (!scan.files.contains(it.key()))
                assembled.gone.append(it.key());
        }
    }
    return assembled;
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
                                          QString digestCacheFolder) const
{
    const QFileInfo folderInfo(folder);
    if (!folderInfo.exists())
        co_return LocalScan();

    // The cache loads while the folder is walked.
    const QString cacheFile =
        digestCacheFolder.isEmpty() ? QString() : DigestCache::fileFor(digestCacheFolder, folder);
    QFuture<DigestCache> loading;
    if (!cacheFile.isEmpty())
        loading = QtConcurrent::run(m_pool, DigestCache::load, cacheFile, folder);
    const WalkOutcome walk =
        co_await QtConcurrent::run(m_pool, walkFolder, folderInfo.filesystemFilePath(), cancelled);
    std::shared_ptr<const DigestCache> cache;
    if (!cacheFile.isEmpty())
        cache = std::make_shared<const DigestCache>(co_await loading);
    if (walk.cancelled || Cancellation::isSet(cancelled))
        throw SyncCancelled();
    if (!walk.error.isEmpty())
        throw KelvaneError(walk.error);
    if (walk.files.isEmpty()) {
        if (cache && !cache->entries().isEmpty())
            co_await QtConcurrent::run(m_pool, saveDigests, cacheFile, folder,
                                       QList<std::pair<QString, CachedDigest>>(), cache->entries().keys());
        LocalScan scan;
        scan.partials = walk.partials;
        co_return scan;
    }

    // Once a file fails, files later in walk order are not read any more;
    // files earlier in walk order still are, so the error reported is the
    // one a walk on one thread would have stopped at.
    auto firstFailure = std::make_shared<std::atomic<qsizetype>>(walk.files.size());
    QFuture<DigestOutcome> hashing =
        QtConcurrent::mapped(m_pool, walk.files, [firstFailure, cancelled, cache](const WalkEntry &entry) {
            if (entry.index > firstFailure->load(std::memory_order_relaxed) || Cancellation::isSet(cancelled))
                return DigestOutcome{};
            DigestOutcome outcome = digestOf(entry, cache.get(), cancelled);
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
    AssembledMap assembled = co_await QtConcurrent::run(m_pool, assemble, walk.files, hashing, cache);
    if (!assembled.error.isEmpty())
        throw KelvaneError(assembled.error);
    if (cache && (!assembled.fresh.isEmpty() || !assembled.gone.isEmpty()))
        co_await QtConcurrent::run(m_pool, saveDigests, cacheFile, folder, assembled.fresh, assembled.gone);
    assembled.scan.partials = walk.partials;
    co_return std::move(assembled.scan);
}
