#pragma once

#include <QHash>
#include <QList>
#include <QString>

// A map from text to value that keeps its entries in the order they were
// first inserted and finds them by key. The run's file and object maps need
// both: each pass goes through its map in the order the walk or the listing
// met the entries, and looks entries of the other side up by key. Copies
// share their data until one of them changes, so a map can be handed to a
// coroutine by value.
template <typename V> class OrderedMap
{
public:
    struct Entry
    {
        QString key;
        V value;
    };

    // A key seen before keeps its place and takes the new value.
    void insert(const QString &key, V value)
    {
        const auto found = m_index.constFind(key);
        if (found != m_index.cend()) {
            m_entries[*found].value = std::move(value);
            return;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append(Entry{key, std::move(value)});
    }

    const V *find(const QString &key) const
    {
        const auto found = m_index.constFind(key);
        return found == m_index.cend() ? nullptr : &m_entries.at(*found).value;
    }

    // The key as the map holds it, for sharing its text.
    const QString *findKey(const QString &key) const
    {
        const auto found = m_index.constFind(key);
        return found == m_index.cend() ? nullptr : &m_entries.at(*found).key;
    }

    bool contains(const QString &key) const { return m_index.contains(key); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void reserve(qsizetype n)
    {
        m_entries.reserve(n);
        m_index.reserve(n);
    }

    const QList<Entry> &entries() const { return m_entries; }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};
