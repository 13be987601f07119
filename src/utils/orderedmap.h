#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

template <typename V> struct OrderedMapEntry
{
    QString key;
    V value;
};

// Entries move as bytes when the map grows, as far as their values do.
template <typename V>
class QTypeInfo<OrderedMapEntry<V>> : public QTypeInfoMerger<OrderedMapEntry<V>, QString, V>
{
};

// A map from text to value that keeps its entries in the order they were
// first inserted and finds them by key. The run's file and object maps need
// both: each pass goes through its map in the order the walk or the listing
// met the entries, and looks entries of the other side up by key. Copies
// share their data until one of them changes, so a map can be handed to a
// coroutine by value.
//
// The keys live once, in the entries; the index finds an entry by its place
// in them, four bytes a slot, at most half the slots taken. A folder of a
// million files costs a few megabytes of index, not the tens that a hash of
// its own copies of the keys would.
template <typename V> class OrderedMap
{
public:
    using Entry = OrderedMapEntry<V>;

    // A key seen before keeps its place and takes the new value.
    void insert(const QString &key, V value)
    {
        if (const qsizetype found = indexOf(key); found >= 0) {
            m_entries[found].value = std::move(value);
            return;
        }
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            rehash(m_entries.size() + 1);
        m_entries.append(Entry{key, std::move(value)});
        place(m_entries.size() - 1);
    }

    const V *find(const QString &key) const
    {
        const qsizetype found = indexOf(key);
        return found < 0 ? nullptr : &m_entries.at(found).value;
    }

    // The key as the map holds it, for sharing its text.
    const QString *findKey(const QString &key) const
    {
        const qsizetype found = indexOf(key);
        return found < 0 ? nullptr : &m_entries.at(found).key;
    }

    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void reserve(qsizetype n)
    {
        m_entries.reserve(n);
        if (n * 2 > m_slots.size())
            rehash(n);
    }

    const QList<Entry> &entries() const { return m_entries; }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    static constexpr qint32 kEmpty = -1;

    qsizetype indexOf(const QString &key) const
    {
        if (m_slots.isEmpty())
            return -1;
        const size_t mask = size_t(m_slots.size()) - 1;
        for (size_t slot = qHash(key, QHashSeed::globalSeed()) & mask;; slot = (slot + 1) & mask) {
            const qint32 index = m_slots.at(qsizetype(slot));
            if (index == kEmpty)
                return -1;
            if (m_entries.at(index).key == key)
                return index;
        }
    }

    void place(qsizetype index)
    {
        const size_t mask = size_t(m_slots.size()) - 1;
        size_t slot = qHash(m_entries.at(index).key, QHashSeed::globalSeed()) & mask;
        while (m_slots.at(qsizetype(slot)) != kEmpty)
            slot = (slot + 1) & mask;
        m_slots[qsizetype(slot)] = qint32(index);
    }

    // Room for n entries, every one placed anew.
    void rehash(qsizetype n)
    {
        Q_ASSERT(n < (qsizetype(1) << 30));
        qsizetype slots = 16;
        while (slots < n * 2)
            slots *= 2;
        m_slots = QList<qint32>(slots, kEmpty);
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            place(i);
    }

    QList<Entry> m_entries;
    QList<qint32> m_slots; // the place of an entry in m_entries, or kEmpty
};
