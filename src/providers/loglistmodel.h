#pragma once

#include "models/synclog.h"
#include "rowlistmodel.h"

// The sync log as views show it, newest first. A new log is one inserted
// row; a task's logs going are their rows removed.
class LogListModel : public RowListModel, protected RowStore<SyncLog>
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TaskIdRole,
        TaskNameRole,
        TimestampRole, // QDateTime
        LevelRole,     // LogLevel
        MessageRole,
        FilesUploadedRole,
        FilesDownloadedRole,
        FilesSkippedRole,
        FilesDeletedRole,
        DurationMsRole, // whole milliseconds, or null
    };
    Q_ENUM(Role)

    explicit LogListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    void setLogs(const QList<SyncLog> &logs);
    void prepend(const SyncLog &log);
    void removeTask(const QString &taskId);
    void clear();

Q_SIGNALS:
    void countChanged();

protected:
    int rowsHeld() const override { return int(m_rows.size()); }
    QString keyOf(const SyncLog &log) const override { return log.id; }
    QList<int> changedRoles(const SyncLog &, const SyncLog &) const override { return {}; }
    void onRowsChanged() override { Q_EMIT countChanged(); }
};
