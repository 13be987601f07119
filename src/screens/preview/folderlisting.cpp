/*
 * Lists one folder at a time for display, reading and sorting it on a worker thread and swapping
 * the result into the model on the object's own thread. Choosing a root, navigating and going up
 * all lead into _loadDirectory, which numbers its requests so that a late result can be recognised
 * and dropped. The current path moves to a navigated folder only once its listing has succeeded.
 * Sizes, dates and symbols are worked out when a view asks for them.
 */
#include "folderlisting.h"

#include "services/files/folderlist.h"
#include "utils/error.h"
#include "utils/filemanager.h"
#include "utils/qmlaction.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

// What the worker hands back, by value, so the two threads share no model state.
struct Listed
{
    QList<FolderEntry> entries;
    QString error; // "读取目录失败：" + why, or empty
};

// One level, without following links: a link is an entry that is not a
// folder, with the attributes the link itself has.
Listed listFolder(const QString &folder)
{
    Listed out;
    NativeFs::Error error;
    const std::optional<QList<FolderList::Entry>> listed =
        FolderList::list(folder, {.attributes = true}, &error);
    if (!listed) {
        out.error = QStringLiteral("读取目录失败：") + error.text;
        return out;
    }
    // Each entry's path as the folder's path with its name after it.
    QString prefix = QDir::fromNativeSeparators(folder);
    // A root such as "/" already ends in a separator; adding another would double it in the paths
    // of its entries.
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    out.entries.reserve(listed->size());
    for (const FolderList::Entry &listedEntry : *listed) {
        FolderEntry entry;
        entry.path = QDir::toNativeSeparators(prefix + listedEntry.name);
        entry.name = listedEntry.name;
        entry.isFolder = listedEntry.kind == NativeFs::EntryKind::folder;
        entry.hasAttributes = listedEntry.hasAttributes;
        entry.size = listedEntry.size;
        entry.modified = listedEntry.modified;
        out.entries.append(entry);
    }
    // Sorting here keeps that cost on the worker thread as well.
    FolderListing::sortEntries(out.entries);
    return out;
}

// Cleaning also resolves "." and "..", so "/a/b/" equals "/a/./b". Letter case still counts.
bool samePath(const QString &a, const QString &b)
{
    // A trailing separator makes no difference.
    return QDir::cleanPath(QDir::fromNativeSeparators(a)) == QDir::cleanPath(QDir::fromNativeSeparators(b));
}

} // namespace

FolderListing::FolderListing(QObject *parent) : QAbstractListModel(parent) {}

int FolderListing::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent has to report zero rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QHash<int, QByteArray> FolderListing::roleNames() const
{
    return {{NameRole, "name"},
            {PathRole, "path"},
            {IsFolderRole, "isFolder"},
            {DetailRole, "detail"},
            {SymbolRole, "symbol"}};
}

QVariant FolderListing::data(const QModelIndex &index, int role) const
{
    // Refuses an index that is invalid, out of range or from another model, so at() below stays
    // within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FolderEntry &e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return e.name;
    case PathRole:
        return e.path;
    case IsFolderRole:
        return e.isFolder;
    case DetailRole:
        // Without attributes the size and time are only defaults, and a size of 0 would read as an
        // empty file.
        if (!e.hasAttributes)
            return QString();
        return e.isFolder ? _formatDate(e.modified)
                          : _formatSize(e.size) + QStringLiteral("  ·  ") + _formatDate(e.modified);
    case SymbolRole:
        return e.isFolder ? QStringLiteral("folder") : _fileIcon(e.name);
    }
    return {};
}

bool FolderListing::canGoUp() const
{
    return !m_currentPath.isEmpty() && !m_rootPath.isEmpty() && !samePath(m_currentPath, m_rootPath);
}

void FolderListing::selectRoot(const QString &path)
{
    m_rootPath = path;
    // Set before listing, unlike in navigateTo, so the root shows as current even if listing it
    // fails. _loadDirectory then finds the path unchanged and does not emit pathChanged again.
    m_currentPath = path;
    Q_EMIT pathChanged();
    // The returned task may be dropped: a QCoro task starts at once and runs on without its
    // handle.
    _loadDirectory(path);
}

void FolderListing::navigateTo(const QString &path)
{
    _loadDirectory(path);
}

void FolderListing::navigateUp()
{
    if (!canGoUp())
        return;
    // Cleaning comes first because path() only cuts at the last slash: "/a/b/" would give "/a/b",
    // whereas the cleaned "/a/b" gives "/a".
    _loadDirectory(QDir::toNativeSeparators(
        QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(m_currentPath))).path()));
}

QString FolderListing::folderToOpen(const QString &path)
{
    // A path that does not exist is not a folder either, so it leads to its parent.
    const QFileInfo info(path);
    return info.isDir() ? path : QDir::toNativeSeparators(info.absolutePath());
}

QCoro::QmlTask FolderListing::openInFileManager(const QString &path) const
{
    const QString folder = folderToOpen(path);
    // The folder goes in as a parameter, not a capture: parameters live in the coroutine's frame,
    // while the lambda object is gone once this statement ends. A failure is thrown so that
    // qmlAction can pass it on.
    return qmlAction([](QString shown) -> QCoro::Task<> {
        if (const std::optional<QString> error = co_await openFolderInFileManager(std::move(shown)))
            throw KelvaneError(*error);
    }(folder));
}

// The path is taken by value because it is used again after the suspension, when a caller's string
// may no longer exist.
QCoro::Task<> FolderListing::_loadDirectory(QString path)
{
    // Only the latest listing counts: one that ends after the user has moved
    // on would show a folder they left.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.clear();
    Q_EMIT loadingChanged();
    QPointer<FolderListing> self(this);

    // Only a path where nothing exists stops here; the listing reports other failures. The
    // generation is already raised, so an older listing still running cannot refill the cleared
    // list.
    if (!QFileInfo(path).isDir() && !QFileInfo(path).exists()) {
        beginResetModel();
        m_entries.clear();
        endResetModel();
        m_error = QStringLiteral("目录不存在：") + path;
        m_loading = false;
        Q_EMIT loadingChanged();
        co_return;
    }
    // The await leaves the event loop free and resumes on this object's thread, where the model
    // may be changed.
    const Listed listed = co_await QtConcurrent::run(listFolder, path);
    // The object may have been destroyed during the wait, so self is tested before m_generation, a
    // member, is read.
    if (!self || generation != m_generation)
        co_return;
    if (!listed.error.isEmpty()) {
        // A failed listing leaves the previous entries and path in place, so going up still starts
        // from the last folder listed.
        m_error = listed.error;
    } else {
        beginResetModel();
        m_entries = listed.entries;
        endResetModel();
        if (m_currentPath != path) {
            m_currentPath = path;
            Q_EMIT pathChanged();
        }
    }
    m_loading = false;
    // Emitted last, since error and count notify through this signal too and must have their final
    // values.
    Q_EMIT loadingChanged();
}

// Units step by 1024: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1073741824 gives "1.00 GB". The
// C locale keeps a decimal point whatever the user's locale.
QString FolderListing::_formatSize(qint64 n)
{
    const QLocale c = QLocale::c();
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    if (n < 1048576)
        return c.toString(n / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (n < 1073741824)
        return c.toString(n / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return c.toString(n / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

QString FolderListing::_formatDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString FolderListing::_fileIcon(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the text after the last dot counts: "a.tar.gz" gives "gz" and "Photo.JPG" gives "jpg".
    // A name without a dot gives an empty extension, which matches no group and ends at the
    // general symbol.
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    static const QList<std::pair<QStringList, QString>> kinds = {
        {{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
          QStringLiteral("bmp"), QStringLiteral("webp")},
         QStringLiteral("image")},
        {{QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mov"), QStringLiteral("mkv")},
         QStringLiteral("video_file")},
        {{QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac")},
         QStringLiteral("audio_file")},
        {{QStringLiteral("pdf")}, QStringLiteral("picture_as_pdf")},
        {{QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z"), QStringLiteral("tar"),
          QStringLiteral("gz")},
         QStringLiteral("folder_zip")},
        {{QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("log")}, QStringLiteral("description")},
        {{QStringLiteral("js"), QStringLiteral("ts"), QStringLiteral("py"), QStringLiteral("java"),
          QStringLiteral("cpp"), QStringLiteral("c"), QStringLiteral("h")},
         QStringLiteral("code")},
    };
    for (const auto &[extensions, symbol] : kinds)
        if (extensions.contains(extension))
            return symbol;
    return QStringLiteral("insert_drive_file");
}

void FolderListing::sortEntries(QList<FolderEntry> &entries)
{
    // Lowering every path once, not at every comparison: a folder may hold
    // a hundred thousand entries.
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.append({entries.at(i).path.toLower(), i});
    // The keys are sorted while the entries stay put, because each key's second part is an index
    // into the original order. Being stable, the sort keeps the listed order of paths that differ
    // only in case.
    std::stable_sort(keys.begin(), keys.end(), [&entries](const auto &a, const auto &b) {
        const bool folderA = entries.at(a.second).isFolder;
        const bool folderB = entries.at(b.second).isFolder;
        if (folderA != folderB)
            return folderA;
        return a.first < b.first;
    });
    // Built apart from entries, since overwriting in place would spoil positions still to be read.
    // Files b.txt and A.txt with a folder Z come out as Z, A.txt, b.txt.
    QList<FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto &[key, i] : keys)
        sorted.append(entries.at(i));
    entries = sorted;
}
