#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <functional>

// A list model whose rows follow a holder's list of records, row for row.
// syncRows() announces exactly what changed: rows of records that went are
// removed, new ones inserted, changed ones reported with dataChanged, so a
// view rebuilds only what it must. The holders never reorder their lists; a
// reordering would simply reset the model.
template <typename Row> class RowListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    int indexOfKey(const QString &key) const
    {
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (keyOf(m_rows.at(i)) == key)
                return int(i);
        return -1;
    }

protected:
    virtual QString keyOf(const Row &row) const = 0;
    // The roles whose values differ between two rows of the same key; empty
    // when the rows look the same.
    virtual QList<int> changedRoles(const Row &before, const Row &after) const = 0;
    // After rows came or went, or changed (counts that views show may follow).
    virtual void onRowsChanged() {}

    void syncRows(const QList<Row> &next)
    {
        const qsizetype before = m_rows.size();
        QHash<QString, qsizetype> wanted;
        for (qsizetype i = 0; i < next.size(); ++i)
            wanted.insert(keyOf(next.at(i)), i);
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            if (wanted.contains(keyOf(m_rows.at(i))))
                continue;
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            const Row &row = next.at(i);
            if (i < m_rows.size() && keyOf(m_rows.at(i)) == keyOf(row)) {
                const QList<int> roles = changedRoles(m_rows.at(i), row);
                m_rows[i] = row;
                if (!roles.isEmpty())
                    Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
                continue;
            }
            if (indexOfKey(keyOf(row)) >= 0) { // moved: not something the holders do
                beginResetModel();
                m_rows = next;
                endResetModel();
                onRowsChanged();
                return;
            }
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, row);
            endInsertRows();
        }
        if (m_rows.size() != before || !next.isEmpty())
            onRowsChanged();
    }

    void changeRow(int i, const Row &row)
    {
        const QList<int> roles = changedRoles(m_rows.at(i), row);
        m_rows[i] = row;
        if (!roles.isEmpty())
            Q_EMIT dataChanged(index(i), index(i), roles);
    }

    QList<Row> m_rows;
};
