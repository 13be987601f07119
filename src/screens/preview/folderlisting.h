#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One entry of a listed folder.
struct FolderEntry
{
    QString name;
    QString path;
    bool isFolder = false;
    bool hasAttributes = false; // size and time could be read
    qint64 size = 0;
    QDateTime modified;
};

// The file preview's listing: the entries of one folder of a task, folders
// first, then by lower-cased path. Listing runs on a worker thread, so a
// folder of a hundred thousand entries never stalls the window; a listing
// that ends after the user has moved on to another folder is dropped.
class FolderListing : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    // The task's own folder: going up stops there.
    Q_PROPERTY(QString rootPath READ rootPath NOTIFY pathChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY pathChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY pathChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // Shown instead of the list: "目录不存在：…" or "读取目录失败：…".
    Q_PROPERTY(QString error READ error NOTIFY loadingChanged)
    Q_PROPERTY(int count READ count NOTIFY loadingChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        PathRole,
        IsFolderRole,
        DetailRole, // the second line, empty when the attributes could not be read
        SymbolRole,
    };
    Q_ENUM(Role)

    explicit FolderListing(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString rootPath() const { return m_rootPath; }
    QString currentPath() const { return m_currentPath; }
    bool canGoUp() const;
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    int count() const { return rowCount(); }

    // A task was picked: its folder becomes the top, and is listed.
    Q_INVOKABLE void selectRoot(const QString &path);
    Q_INVOKABLE void navigateTo(const QString &path);
    Q_INVOKABLE void navigateUp();
    // Opens the folder of the path (the path itself when it is a folder, else
    // the folder that holds it); resolves to why it could not, or to an
    // empty text, once the file manager has it.
    Q_INVOKABLE QCoro::QmlTask openInFileManager(const QString &path) const;
    // The folder the file manager shows for a path: the path itself when it
    // is a folder, else the folder that holds it.
    static QString folderToOpen(const QString &path);

    QCoro::Task<> _loadDirectory(QString path);

    static QString _formatSize(qint64 bytes);
    static QString _formatDate(const QDateTime &time);
    // The symbol of a file by its extension.
    static QString _fileIcon(const QString &name);
    // Folders first, then by the whole path lower-cased, in character order.
    static void sortEntries(QList<FolderEntry> &entries);

Q_SIGNALS:
    void pathChanged();
    void loadingChanged();

private:
    QList<FolderEntry> m_entries;
    QString m_rootPath;
    QString m_currentPath;
    bool m_loading = false;
    QString m_error;
    quint64 m_generation = 0;
};
