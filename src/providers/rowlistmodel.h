#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

// The base of the list models whose rows follow a holder's list of records.
// It is a class of its own, not a template, so that the QML tools see every
// such model as the QAbstractItemModel it is; the rows live in a RowStore
// beside it.
class RowListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : rowsHeld(); }

protected:
    virtual int rowsHeld() const = 0;

private:
    template <typename Row> friend class RowStore;
};

// A model's rows, row for row the holder's records. syncRows() announces
// exactly what changed: rows of records that went are removed, new ones
// inserted, changed ones reported with dataChanged, so a view rebuilds only
// what it must. The holders never reorder their lists; a reordering would
// simply reset the model.
template <typename Row> class RowStore
{
public:
    int indexOfKey(const QString &key) const
    {
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (keyOf(m_rows.at(i)) == key)
                return int(i);
        return -1;
    }

protected:
    explicit RowStore(RowListModel *model) : m_model(*model) {}
    virtual ~RowStore() = default;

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
            m_model.beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            m_model.endRemoveRows();
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            const Row &row = next.at(i);
            if (i < m_rows.size() && keyOf(m_rows.at(i)) == keyOf(row)) {
                const QList<int> roles = changedRoles(m_rows.at(i), row);
                m_rows[i] = row;
                if (!roles.isEmpty())
                    Q_EMIT m_model.dataChanged(m_model.index(int(i)), m_model.index(int(i)), roles);
                continue;
            }
            if (indexOfKey(keyOf(row)) >= 0) { // moved: not something the holders do
                m_model.beginResetModel();
                m_rows = next;
                m_model.endResetModel();
                onRowsChanged();
                return;
            }
            m_model.beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, row);
            m_model.endInsertRows();
        }
        if (m_rows.size() != before || !next.isEmpty())
            onRowsChanged();
    }

    void changeRow(int i, const Row &row)
    {
        const QList<int> roles = changedRoles(m_rows.at(i), row);
        m_rows[i] = row;
        if (!roles.isEmpty())
            Q_EMIT m_model.dataChanged(m_model.index(i), m_model.index(i), roles);
    }

    QList<Row> m_rows;

private:
    RowListModel &m_model;
};
