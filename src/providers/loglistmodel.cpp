/*
 * Shows sync logs to views as a flat list, with one role for each field. setLogs() and clear()
 * replace the contents with a model reset, while prepend() and removeTask() announce just the rows
 * they touch. Every change to m_rows sits between the matching begin and end calls, as Qt
 * requires, and onRowsChanged() follows once the model is consistent again.
 */
#include "loglistmodel.h"

LogListModel::LogListModel(QObject *parent) : RowListModel(parent), RowStore<SyncLog>(this) {}

QHash<int, QByteArray> LogListModel::roleNames() const
{
    return {
        {IdRole, "logId"},
        {TaskIdRole, "taskId"},
        {TaskNameRole, "taskName"},
        {TimestampRole, "timestamp"},
        {LevelRole, "level"},
        {MessageRole, "message"},
        {FilesUploadedRole, "filesUploaded"},
        {FilesDownloadedRole, "filesDownloaded"},
        {FilesSkippedRole, "filesSkipped"},
        {FilesDeletedRole, "filesDeleted"},
        {DurationMsRole, "durationMs"},
    };
}

// An index that is not valid, or a role without a case, gives an empty QVariant.
QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SyncLog &log = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case MessageRole:
        return log.message;
    case IdRole:
        return log.id;
    case TaskIdRole:
        return log.taskId;
    case TaskNameRole:
        return log.taskName;
    case TimestampRole:
        return log.timestamp.dateTime();
    case LevelRole:
        // Views get the level as a plain number, not as the enum type or its name.
        return int(log.level);
    case FilesUploadedRole:
        return log.filesUploaded;
    case FilesDownloadedRole:
        return log.filesDownloaded;
    case FilesSkippedRole:
        return log.filesSkipped;
    case FilesDeletedRole:
        return log.filesDeleted;
    case DurationMsRole:
        // Empty for a log without a duration, so a delegate has to handle that apart from 0.
        return log.durationMsValue();
    }
    return {};
}

// A reset makes views drop their selection and persistent indexes, even if the new list equals the
// old one.
void LogListModel::setLogs(const QList<SyncLog> &logs)
{
    beginResetModel();
    m_rows = logs;
    endResetModel();
    onRowsChanged();
}

// The new log becomes row 0 and the others move down by one; the caller has to want it first, as
// nothing is sorted here.
void LogListModel::prepend(const SyncLog &log)
{
    beginInsertRows({}, 0, 0);
    m_rows.prepend(log);
    endInsertRows();
    onRowsChanged();
}

void LogListModel::removeTask(const QString &taskId)
{
    bool removed = false;
    // Goes from the end so that a removal doesn't shift the rows still to be visited. Removing A
    // from A, B, A, A, C takes out rows 2 to 3, then row 0, and leaves B, C with a single
    // onRowsChanged().
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (m_rows.at(i).taskId != taskId)
            continue;
        // Whole runs of the task's logs go together.
        qsizetype first = i;
        while (first > 0 && m_rows.at(first - 1).taskId == taskId)
            --first;
        // Qt's range includes both ends, hence the + 1 in the count below: rows 2 to 3 are 3 - 2 +
        // 1 = 2 rows.
        beginRemoveRows({}, int(first), int(i));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        removed = true;
        // The loop's --i then goes on just before the removed run.
        i = first;
    }
    if (removed)
        onRowsChanged();
}

void LogListModel::clear()
{
    // An empty list causes neither a reset nor a call to onRowsChanged().
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
    onRowsChanged();
}
