/*
 * Narrows the log list by level and task, and derives from the unfiltered source the tasks that
 * can be chosen. Both choices pass through their setters, which rerun the filter and then notify.
 * When rows come or go in the source, sourceChanged rebuilds the task list first and then checks
 * that the chosen task is still in it.
 */
#include "logfiltermodel.h"

#include "providers/loglistmodel.h"

#include <QHash>

LogFilterModel::LogFilterModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // These two signals share one signature and fit one list; modelReset and layoutChanged have
    // others, so they are connected separately.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(this, signal, this, &LogFilterModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &LogFilterModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &LogFilterModel::countChanged);
    connect(this, &QSortFilterProxyModel::sourceModelChanged, this, [this] {
        if (!sourceModel())
            return;
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(sourceModel(), signal, this, &LogFilterModel::sourceChanged);
        connect(sourceModel(), &QAbstractItemModel::modelReset, this, &LogFilterModel::sourceChanged);
        // The source may already hold rows when it is set, and no insertion signal would announce
        // those.
        sourceChanged();
    });
}

void LogFilterModel::setLevel(int level)
{
    if (m_level == level)
        return;
    m_level = level;
    // The new value must be in place before this call, because it runs filterAcceptsRow again,
    // which reads it.
    invalidateRowsFilter();
    Q_EMIT filterChanged();
    Q_EMIT countChanged();
}

void LogFilterModel::setTaskId(const QString &taskId)
{
    if (m_taskId == taskId)
        return;
    m_taskId = taskId;
    invalidateRowsFilter();
    Q_EMIT filterChanged();
    Q_EMIT countChanged();
}

int LogFilterModel::taskIndex() const
{
    if (m_taskId.isEmpty())
        return 0;
    // Entry 0 stands for no choice, so the search starts at 1; an id not in the list also falls
    // back to 0.
    for (qsizetype i = 1; i < m_tasks.size(); ++i)
        if (m_tasks.at(i).toMap().value(QStringLiteral("value")).toString() == m_taskId)
            return int(i);
    return 0;
}

void LogFilterModel::tapLevel(int level)
{
    setLevel(m_level == level ? -1 : level);
}

void LogFilterModel::chooseTask(int index)
{
    // Index 0, a drop-down's -1 for no selection and an index past the end all clear the choice.
    if (index <= 0 || index >= m_tasks.size())
        setTaskId(QString());
    else
        setTaskId(m_tasks.at(index).toMap().value(QStringLiteral("value")).toString());
}

bool LogFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (m_level >= 0 && index.data(LogListModel::LevelRole).toInt() != m_level)
        return false;
    return m_taskId.isEmpty() || index.data(LogListModel::TaskIdRole).toString() == m_taskId;
}

void LogFilterModel::sourceChanged()
{
    // Newest first: the last name met for an id is the name of its oldest log.
    QStringList order;
    QHash<QString, QString> names;
    const int rows = sourceModel()->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = sourceModel()->index(row, 0);
        const QString id = index.data(LogListModel::TaskIdRole).toString();
        // Order is fixed at the first meeting, but the name is overwritten at each one. Rows (a,
        // "New"), (b, "B"), (a, "Old") give the order a, b, with a named "Old".
        if (!names.contains(id))
            order << id;
        names.insert(id, index.data(LogListModel::TaskNameRole).toString());
    }
    QVariantList tasks{QVariantMap{{QStringLiteral("value"), QString()},
                                   {QStringLiteral("text"), QStringLiteral("全部任务")}}};
    for (const QString &id : std::as_const(order))
        tasks << QVariantMap{{QStringLiteral("value"), id}, {QStringLiteral("text"), names.value(id)}};
    // Most new logs belong to known tasks, so comparing first spares the drop-down a needless
    // rebuild.
    if (tasks != m_tasks) {
        m_tasks = tasks;
        Q_EMIT tasksChanged();
    }
    // This follows the replacement of m_tasks, so whoever reads taskIndex on the setter's signal
    // sees the new list.
    if (!m_taskId.isEmpty() && !names.contains(m_taskId))
        setTaskId(QString());
    Q_EMIT filterChanged(); // the drop-down's index may have moved
}
