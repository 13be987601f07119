#include "localscanner.h"

#include "md5digest.h"
#include "partialdownload.h"
#include "pathrules.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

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
    for (;;) {
        if (Cancellation::isSet(cancelled))
            return {};
        const qint64 n = file.read(buffer.get(), kChunk);
        if (n < 0)
            return {{}, QStringLiteral("Cannot read %1: %2").arg(pathText(path), file.errorString())};
        if (n == 0)
            break;
        digest.addData(buffer.get(), n);
    }
    return {digest.hexResult(), {}};
}

struct AssembledMap
{
    LocalFileMap map;
    QString error;
};

// The map in walk order, or the first failure in walk order.
AssembledMap assemble(const QList<WalkEntry> &files, const QFuture<HashOutcome> &hashing)
{
    AssembledMap assembled;
    const QList<HashOutcome> digests = hashing.results();
    assembled.map.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!digests.at(i).error.isEmpty()) {
            assembled.error = digests.at(i).error;
            assembled.map = {};
            break;
        }
        assembled.map.insert(files.at(i).relativePath, digests.at(i).md5);
    }
    return assembled;
}

} // namespace

LocalScanner::LocalScanner(QThreadPool *pool) : m_pool(pool) {}

QCoro::Task<LocalScan> LocalScanner::scan(QString folder, Cancellation::Flag cancelled) const
{
    const QFileInfo folderInfo(folder);
    if (!folderInfo.exists())
        co_return LocalScan();

    const WalkOutcome walk =
        co_await QtConcurrent::run(m_pool, walkFolder, folderInfo.filesystemFilePath(), cancelled);
    if (walk.cancelled || Cancellation::isSet(cancelled))
        throw SyncCancelled();
    if (!walk.error.isEmpty())
        throw KelvaneError(walk.error);
    if (walk.files.isEmpty())
        co_return LocalScan{{}, walk.partials};

    // Once a file fails, files later in walk order are not read any more;
    // files earlier in walk order still are, so the error reported is the
    // one a walk on one thread would have stopped at.
    auto firstFailure = std::make_shared<std::atomic<qsizetype>>(walk.files.size());
    QFuture<HashOutcome> hashing =
        QtConcurrent::mapped(m_pool, walk.files, [firstFailure, cancelled](const WalkEntry &entry) {
            if (entry.index > firstFailure->load(std::memory_order_relaxed) || Cancellation::isSet(cancelled))
                return HashOutcome{};
            HashOutcome outcome = hashFile(entry.path, cancelled);
            if (!outcome.error.isEmpty()) {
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
    const AssembledMap assembled = co_await QtConcurrent::run(m_pool, assemble, walk.files, hashing);
    if (!assembled.error.isEmpty())
        throw KelvaneError(assembled.error);
    co_return LocalScan{assembled.map, walk.partials};
}
