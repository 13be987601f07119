#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The logs page's view of the log: the holder's logs, newest first, less
// those the level and task choices leave out, and the tasks to choose from.
// A task choice whose task has no log left is dropped, so the page never
// shows an empty list without the control that would undo it.
class LogFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    // A LogLevel, or -1 for every level.
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY filterChanged)
    // A task id, or empty for every task.
    Q_PROPERTY(QString taskId READ taskId WRITE setTaskId NOTIFY filterChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // {value: taskId, text: name}: each task of the log once, in the order
    // its id first occurs, under the name of its oldest log.
    Q_PROPERTY(QVariantList tasks READ tasks NOTIFY tasksChanged)
    // Where the task drop-down's choice stands in tasks (0 is "全部任务").
    Q_PROPERTY(int taskIndex READ taskIndex NOTIFY filterChanged)

public:
    explicit LogFilterModel(QObject *parent = nullptr);

    int level() const { return m_level; }
    void setLevel(int level);
    QString taskId() const { return m_taskId; }
    void setTaskId(const QString &taskId);
    int count() const { return rowCount(); }
    QVariantList tasks() const { return m_tasks; }
    int taskIndex() const;

    // A tap on a level chip: chooses its level, or clears the choice when it
    // is the chosen one.
    Q_INVOKABLE void tapLevel(int level);
    // An entry of the drop-down: 0 is every task.
    Q_INVOKABLE void chooseTask(int index);

Q_SIGNALS:
    void filterChanged();
    void countChanged();
    void tasksChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    void sourceChanged();

    int m_level = -1;
    QString m_taskId;
    QVariantList m_tasks;
};
