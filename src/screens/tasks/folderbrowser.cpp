/*
 * Serves the sub-folders of one folder as a flat list model and moves from folder to folder.
 * Opening a row, going up, typing a path and making a folder each work out a clean native path and
 * hand it to _list(). That coroutine switches the path and empties the rows at once, lists the
 * folder on a worker thread and fills the rows when the result is back. A generation counter drops
 * results that a later move has overtaken. A folder that cannot be read still becomes the current
 * one, with the reason in m_listError.
 */
#include "folderbrowser.h"

#include "services/files/folderlist.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// What the worker thread hands back. On failure names is empty and error says why; an empty folder
// leaves both empty.
struct Listed
{
    QStringList names;
    QString error;
};

// The visible sub-folders, links to folders included (to the user they are
// folders), sorted as a person reads them.
Listed listSubfolders(const QString &folder)
{
    Listed out;
    NativeFs::Error error;
    const std::optional<QList<FolderList::Entry>> listed =
        FolderList::list(folder, {.whereLinksLead = true}, &error);
    if (!listed) {
        out.error = QStringLiteral("无法读取此文件夹：") + error.text;
        return out;
    }
    for (const FolderList::Entry &entry : *listed) {
        if (entry.leadsToFolder && !entry.hidden)
            out.names.append(entry.name);
    }
    // In the order the file preview shows a folder's entries: lower-cased,
    // by plain character code, so that the two never disagree. Each name is
    // lowered once, not at every comparison.
    QList<std::pair<QString, QString>> keyed;
    keyed.reserve(out.names.size());
    for (const QString &name : std::as_const(out.names))
        keyed.append({name.toLower(), name});
    // Names that differ only in case, such as "Docs" and "docs", have equal keys; the stable sort
    // leaves them in the order the listing gave them.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // keyed holds one pair for each name, so writing back by index stays in range: "b", "A"
    // becomes "A", "b".
    for (qsizetype i = 0; i < keyed.size(); ++i)
        out.names[i] = keyed.at(i).second;
    return out;
}

// cleanPath() works on forward slashes, hence the turn there and back: on Windows "C:\a\..\b"
// becomes "C:/b" and then "C:\b". _list() compares paths as plain text, so its callers pass them
// through here first.
QString clean(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path)));
}

QVariantMap place(const QString &name, const QString &path, const QString &symbol)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("path"), clean(path)},
            {QStringLiteral("symbol"), symbol}};
}

// The roots of the file systems: the drives on Windows, "/" elsewhere, and
// the disks mounted where desktops mount removable ones.
QVariantList fileSystemRoots()
{
    QVariantList roots;
#ifdef Q_OS_WIN
    for (const QFileInfo &drive : QDir::drives())
        roots.append(place(QDir::toNativeSeparators(drive.absolutePath()), drive.absolutePath(),
                           QStringLiteral("storage")));
#else
    roots.append(place(QStringLiteral("根目录"), QStringLiteral("/"), QStringLiteral("computer")));
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        // The closing slash matters: "/mnt/disk" counts, while "/mnt" itself or "/mntx" does not.
        const bool removable = root.startsWith(QLatin1String("/media/")) ||
                               root.startsWith(QLatin1String("/run/media/")) ||
                               root.startsWith(QLatin1String("/mnt/"));
        if (removable && volume.isReady())
            roots.append(place(volume.displayName(), root, QStringLiteral("usb")));
    }
#endif
    return roots;
}

} // namespace

FolderBrowser::FolderBrowser(QObject *parent) : QAbstractListModel(parent) {}

int FolderBrowser::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QHash<int, QByteArray> FolderBrowser::roleNames() const
{
    return {{NameRole, "name"}, {PathRole, "path"}};
}

QVariant FolderBrowser::data(const QModelIndex &index, int role) const
{
    // Past this check the row lies within m_names, so at() below cannot run out of range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString &name = m_names.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return name;
    case PathRole:
        // Under the root the join doubles the separator: "/" and "usr" give "//usr", which clean()
        // folds to "/usr" on Linux.
        return clean(m_currentPath + QDir::separator() + name);
    }
    return {};
}

bool FolderBrowser::canGoUp() const
{
    // The path is empty until a folder is first shown. It needs its own test, because QDir takes
    // an empty path for the working directory.
    return !m_currentPath.isEmpty() && !QDir(QDir::fromNativeSeparators(m_currentPath)).isRoot();
}

QVariantList FolderBrowser::places() const
{
    QVariantList out;
    const QString home = QDir::homePath();
    out.append(place(QStringLiteral("主文件夹"), home, QStringLiteral("home")));
    const std::pair<QStandardPaths::StandardLocation, std::pair<const char *, const char *>> usual[] = {
        {QStandardPaths::DesktopLocation, {"桌面", "desktop_windows"}},
        {QStandardPaths::DocumentsLocation, {"文档", "description"}},
        {QStandardPaths::DownloadLocation, {"下载", "download"}},
        {QStandardPaths::PicturesLocation, {"图片", "image"}},
    };
    for (const auto &[location, label] : usual) {
        const QString path = QStandardPaths::writableLocation(location);
        // Where a desktop has no such folder, the location falls back to home.
        if (!path.isEmpty() && QDir::cleanPath(path) != QDir::cleanPath(home) && QFileInfo(path).isDir())
            out.append(place(QString::fromUtf8(label.first), path, QString::fromLatin1(label.second)));
    }
    out.append(fileSystemRoots());
    return out;
}

void FolderBrowser::open(const QString &path)
{
    _list(clean(path));
}

void FolderBrowser::openRow(int row)
{
    // The rows are emptied as soon as a listing starts, so a late click on an old row may name one
    // that is gone; it is ignored.
    if (row >= 0 && row < m_names.size())
        open(index(row).data(PathRole).toString());
}

void FolderBrowser::goUp()
{
    if (!canGoUp())
        return;
    QDir dir(QDir::fromNativeSeparators(m_currentPath));
    dir.cdUp();
    _list(clean(dir.absolutePath()));
}

QString FolderBrowser::goTo(const QString &typed)
{
    QString error;
    const std::optional<QString> folder = typedFolder(typed, &error);
    if (!folder)
        return error;
    // The coroutine runs up to its first wait before it returns, so currentPath is already the new
    // folder when goTo() ends. The rows come later.
    _list(*folder);
    return {};
}

QString FolderBrowser::folderNameError(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("请输入文件夹名称");
    if (trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return QStringLiteral("文件夹名称无效");
    static const QString kForbidden = QStringLiteral("\\/:*?\"<>|");
    // Checked on every platform, so "a:b" is refused on Linux too. Tabs and line breaks at the
    // ends are trimmed off before; inside the name they are caught here.
    for (const QChar c : trimmed)
        if (kForbidden.contains(c) || c.category() == QChar::Other_Control)
            return QStringLiteral("文件夹名称不能包含 \\ / : * ? \" < > | 等字符");
    return {};
}

QString FolderBrowser::makeFolder(const QString &name)
{
    if (const QString error = folderNameError(name); !error.isEmpty())
        return error;
    // Without a folder shown, the join below would give "/name" and aim at the root.
    if (m_currentPath.isEmpty())
        return QStringLiteral("无法新建文件夹");
    // Trimmed again, since folderNameError() trims only its own copy.
    const QString path = clean(m_currentPath + QDir::separator() + name.trimmed());
    const fs::path target = QFileInfo(path).filesystemFilePath();
    std::error_code ec;
    // symlink_status() looks at the link itself, so a link that leads nowhere also counts as a
    // name already taken.
    if (fs::exists(fs::symlink_status(target, ec)))
        return QStringLiteral("已有同名的文件夹或文件");
    // The call gives false without an error if a folder of this name has appeared since the check
    // above, so both results are tested.
    if (!fs::create_directory(target, ec) || ec)
        return QStringLiteral("无法新建文件夹：") + QString::fromLocal8Bit(ec.message().c_str());
    _list(path);
    return {};
}

std::optional<QString> FolderBrowser::typedFolder(const QString &typed, QString *error)
{
    QString path = typed.trimmed();
    if (path.isEmpty()) {
        *error = QStringLiteral("请输入文件夹路径");
        return std::nullopt;
    }
    // "~" is how people write their home folder on Linux and macOS.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // Only "~" and "~/..." were expanded above: with the home "/home/u", "~/a" is now "/home/u/a".
    // A text like "~bob/a" is still relative and ends here.
    if (QDir::isRelativePath(QDir::fromNativeSeparators(path))) {
        *error = QStringLiteral("请输入完整路径（从根目录或盘符开始）");
        return std::nullopt;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("文件夹不存在");
        return std::nullopt;
    }
    if (!info.isDir()) {
        *error = QStringLiteral("这不是文件夹");
        return std::nullopt;
    }
    return clean(info.absoluteFilePath());
}

// Takes the path by value: the coroutine still needs it after the caller's string may be gone.
QCoro::Task<> FolderBrowser::_list(QString path)
{
    // The folder shown changes at once; its content follows. Only the latest
    // listing counts.
    const quint64 generation = ++m_generation;
    // Showing the same folder again sends no path signal but still lists it anew.
    if (m_currentPath != path) {
        m_currentPath = path;
        Q_EMIT currentPathChanged();
    }
    // Emptied before the wait, because PathRole joins a row's name to m_currentPath: an old name
    // under the new path would point to a folder that may not exist.
    beginResetModel();
    m_names.clear();
    endResetModel();
    m_loading = true;
    m_listError.clear();
    Q_EMIT loadingChanged();
    QPointer<FolderBrowser> self(this);
    const Listed listed = co_await QtConcurrent::run(listSubfolders, path);
    // self is tested first, as m_generation may be read only while the object lives. If A is
    // opened as generation 1 and B as 2, a late result for A finds 2 and is dropped; m_loading
    // stays set until B's arrives.
    if (!self || generation != m_generation)
        co_return;
    beginResetModel();
    m_names = listed.names;
    endResetModel();
    // Rows, error and loading flag are all in place before the signal, since count and listError
    // are announced by loadingChanged too.
    m_listError = listed.error;
    m_loading = false;
    Q_EMIT loadingChanged();
}
