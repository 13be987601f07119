#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The back end of the program's own folder picker: the sub-folders of the
// folder it shows (listed on a worker thread, so a folder of a hundred
// thousand entries never stalls the window), the places to start from, and
// a path the user types. The picker chooses the folder it shows, so an empty
// folder can be chosen as well as a full one.
class FolderBrowser : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    // The folder shown, with the platform's separators.
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY currentPathChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY currentPathChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // Why the folder's content could not be read, or empty. The folder can
    // still be chosen.
    Q_PROPERTY(QString listError READ listError NOTIFY loadingChanged)
    Q_PROPERTY(int count READ count NOTIFY loadingChanged)
    // Entries {name, path, symbol}: the home folder and its usual folders,
    // then the file system's roots and the mounted removable disks.
    Q_PROPERTY(QVariantList places READ places CONSTANT)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        PathRole,
    };
    Q_ENUM(Role)

    explicit FolderBrowser(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString currentPath() const { return m_currentPath; }
    bool canGoUp() const;
    bool loading() const { return m_loading; }
    QString listError() const { return m_listError; }
    int count() const { return rowCount(); }
    QVariantList places() const;

    // Shows the folder (it must exist).
    Q_INVOKABLE void open(const QString &path);
    Q_INVOKABLE void goUp();
    // Shows the sub-folder at a row of the list, as a click on it does.
    Q_INVOKABLE void openRow(int row);
    // Shows the typed folder; gives an empty text when it did, else why not.
    Q_INVOKABLE QString goTo(const QString &typed);
    // Makes a sub-folder of this name in the folder shown and shows it;
    // gives an empty text when it did, else why not.
    Q_INVOKABLE QString makeFolder(const QString &name);
    // The row of the sub-folder of this name, or -1.
    Q_INVOKABLE int indexOfName(const QString &name) const { return int(m_names.indexOf(name)); }

    // Why a name cannot be a new folder's (trimmed first), or empty. Names
    // are held to what every system the folder may be synced to accepts.
    static QString folderNameError(const QString &name);

    // The folder a typed text names, absolute and clean, or nothing with the
    // reason in *error.
    static std::optional<QString> typedFolder(const QString &typed, QString *error);

    QCoro::Task<> _list(QString path);

Q_SIGNALS:
    void currentPathChanged();
    void loadingChanged();

private:
    QStringList m_names;
    QString m_currentPath;
    bool m_loading = false;
    QString m_listError;
    quint64 m_generation = 0;
};
