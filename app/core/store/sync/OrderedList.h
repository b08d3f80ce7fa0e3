#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <limits>

namespace ledgora::sync {

// The written-at value of a row whose time could not be read: it sorts before every readable one.
constexpr qint64 unreadableTime = std::numeric_limits<qint64>::min();

// A record list kept in the order the rows were written: by created_at, then by id (oldest first,
// or newest first for lists shown that way, ties still by id). The times live beside the list,
// keyed by id; a record whose id has no time there was added in memory and sorts after all others
// until the backend's row replaces it.
template<class Record, class IdOf>
class OrderedList
{
public:
    OrderedList(QList<Record> &list, QHash<QString, qint64> &writtenAt, IdOf idOf, bool newestFirst)
        : m_list(list)
        , m_at(writtenAt)
        , m_idOf(idOf)
        , m_newestFirst(newestFirst)
    {}

    // Sorts the whole list (after a full read).
    void sort()
    {
        std::stable_sort(m_list.begin(), m_list.end(), [this](const Record &a, const Record &b) {
            return before(keyOf(m_idOf(a)), keyOf(m_idOf(b)));
        });
    }

    // Puts the record where its time and id place it, replacing the record with the same id.
    void upsert(Record record, qint64 writtenAt)
    {
        const QString id = m_idOf(record);
        const qsizetype old = indexOf(id);
        const Key key{false, writtenAt, id};
        if (old >= 0) {
            // Same place as before: replace without moving anything.
            const bool afterPrevious = old == 0 || before(keyAt(old - 1), key);
            const bool beforeNext = old + 1 >= m_list.size() || before(key, keyAt(old + 1));
            if (afterPrevious && beforeNext) {
                m_at.insert(id, writtenAt);
                m_list[old] = std::move(record);
                return;
            }
            m_list.removeAt(old);
        }
        m_at.insert(id, writtenAt);
        m_list.insert(lowerBound(key), std::move(record));
    }

    bool remove(const QString &id)
    {
        const qsizetype at = indexOf(id);
        m_at.remove(id);
        if (at < 0)
            return false;
        m_list.removeAt(at);
        return true;
    }

    Record *find(const QString &id)
    {
        const qsizetype at = indexOf(id);
        return at < 0 ? nullptr : &m_list[at];
    }

private:
    struct Key
    {
        bool inMemoryOnly = false;
        qint64 at = 0;
        QString id;
    };

    Key keyOf(const QString &id) const
    {
        const auto it = m_at.constFind(id);
        if (it == m_at.constEnd())
            return Key{true, 0, id};
        return Key{false, *it, id};
    }
    Key keyAt(qsizetype i) const { return keyOf(m_idOf(m_list.at(i))); }

    bool before(const Key &a, const Key &b) const
    {
        if (a.inMemoryOnly || b.inMemoryOnly)
            return !a.inMemoryOnly && b.inMemoryOnly; // records added in memory stay last, in order
        if (a.at != b.at)
            return m_newestFirst ? a.at > b.at : a.at < b.at;
        return a.id < b.id;
    }

    qsizetype lowerBound(const Key &key) const
    {
        qsizetype low = 0;
        qsizetype high = m_list.size();
        while (low < high) {
            const qsizetype mid = low + (high - low) / 2;
            if (before(keyAt(mid), key))
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }

    qsizetype indexOf(const QString &id) const
    {
        const auto it = m_at.constFind(id);
        if (it != m_at.constEnd()) {
            const qsizetype at = lowerBound(Key{false, *it, id});
            if (at < m_list.size() && m_idOf(m_list.at(at)) == id)
                return at;
        }
        // Added in memory (or the list was changed behind the index): look from the end, where
        // such records are.
        for (qsizetype i = m_list.size() - 1; i >= 0; --i) {
            if (m_idOf(m_list.at(i)) == id)
                return i;
        }
        return -1;
    }

    QList<Record> &m_list;
    QHash<QString, qint64> &m_at;
    IdOf m_idOf;
    bool m_newestFirst;
};

template<class Record, class IdOf>
OrderedList<Record, IdOf> ordered(QList<Record> &list, QHash<QString, qint64> &writtenAt, IdOf idOf,
                                  bool newestFirst = false)
{
    return OrderedList<Record, IdOf>(list, writtenAt, idOf, newestFirst);
}

} // namespace ledgora::sync
