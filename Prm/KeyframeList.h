#pragma once

#include <Prm/Interpolation.h>
#include <Prm/Time.h>

#include <QSharedData>
#include <QSharedDataPointer>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace Prm {

namespace detail {

// Values compare by their bits where numbers would call -0 and 0 the same,
// or a NaN different from itself.
template <typename T>
bool sameValue(const T& a, const T& b)
{
    if constexpr (std::is_arithmetic_v<T>)
        return std::memcmp(&a, &b, sizeof a) == 0;
    else
        return a == b;
}

} // namespace detail

// One keyframe: a time (in frames), a value, and the shape of the segment
// that starts here.
template <typename T>
struct KeyframeData
{
    Time time;
    T value{};
    IType itype;
};

// What a search and a value read take from most keys: the time and the
// value, packed.
template <typename T>
struct TimedValue
{
    Time time;
    T value{};
};

// The keyframes of one view, in the order they are given (sorted by time by
// their owner). The keys lie in chunks of a few hundred, in order: a key put
// in or taken out anywhere moves the keys of its chunk alone, so that keys
// set in any order cost what keys set at the end cost. In a chunk, times and
// values lie in one dense array, so that a search and a value read touch a
// cache line or two; the segment shapes (40 bytes each, few of them
// distinct) lie apart, in a table of the chunk's that its keys point into by
// number. Copies
// share the chunks until one side writes, and then copy that chunk alone.
template <typename T>
class KeyframeList
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = KeyframeData<T>;
        using difference_type = int;
        using pointer = void;
        using reference = KeyframeData<T>;

        const_iterator() = default;
        const_iterator(const KeyframeList* list, int index) : m_list(list), m_index(index) {}
        KeyframeData<T> operator*() const { return m_list->at(m_index); }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const const_iterator& o) const { return m_index == o.m_index; }
        bool operator!=(const const_iterator& o) const { return m_index != o.m_index; }

    private:
        const KeyframeList* m_list = nullptr;
        int m_index = 0;
    };

    // At most this many keys in a chunk; a full chunk splits in two.
    static constexpr int chunkCapacity = 512;

    KeyframeList() = default;
    explicit KeyframeList(const std::vector<KeyframeData<T>>& keys)
    {
        for (const KeyframeData<T>& key : keys)
            append(key);
    }

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    KeyframeData<T> at(int i) const
    {
        const Place place = locate(i);
        const Chunk& chunk = *m_chunks.at(place.chunk);
        const TimedValue<T>& key = chunk.keys[std::size_t(place.offset)];
        return KeyframeData<T>{key.time, key.value, chunk.shapeAt(place.offset)};
    }
    KeyframeData<T> operator[](int i) const { return at(i); }
    KeyframeData<T> first() const { return at(0); }
    KeyframeData<T> last() const { return at(size() - 1); }
    Time timeAt(int i) const { return timedValue(i).time; }
    const T& valueAt(int i) const { return timedValue(i).value; }
    const IType& shapeAt(int i) const
    {
        const Place place = locate(i);
        return m_chunks.at(place.chunk)->shapeAt(place.offset);
    }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // ---- the chunks, for searches ----
    int chunkCount() const { return m_chunks.size(); }
    // The chunk that holds the first key not earlier than `time`, when any
    // key does (else the last chunk): the last chunk whose first key is
    // earlier than `time`, or the first chunk. The list must not be empty.
    int chunkFor(Time time) const
    {
        return lastChunkBefore(time, [](Time first, Time t) { return first < t; });
    }
    // The same for the first key later than `time`.
    int chunkAfter(Time time) const
    {
        return lastChunkBefore(time, [](Time first, Time t) { return !(t < first); });
    }
    const TimedValue<T>* chunkKeys(int chunk) const { return m_chunks.at(chunk)->keys.data(); }
    int chunkSize(int chunk) const { return int(m_chunks.at(chunk)->keys.size()); }
    int chunkStart(int chunk) const { return m_starts.at(chunk); }

    // ---- edits ----
    void setValue(int i, const T& value)
    {
        const Place place = locate(i);
        m_chunks[place.chunk]->keys[std::size_t(place.offset)].value = value;
    }
    void setShape(int i, const IType& shape)
    {
        const Place place = locate(i);
        if (sameShape(m_chunks.at(place.chunk)->shapeAt(place.offset), shape))
            return;
        Chunk& chunk = *m_chunks[place.chunk];
        chunk.shapeOf[std::size_t(place.offset)] = chunk.shapeNumber(shape, place.offset);
    }
    void insert(int i, const KeyframeData<T>& key)
    {
        reserveChunks(1);
        Place place{0, 0};
        if (m_chunks.isEmpty()) {
            m_chunks.append(QSharedDataPointer<Chunk>(new Chunk));
            m_starts.append(0);
            m_firsts.append(key.time);
        } else {
            place = i >= m_size ? Place{m_chunks.size() - 1, chunkSize(m_chunks.size() - 1)} : locate(i);
            if (chunkSize(place.chunk) >= chunkCapacity)
                place = split(place);
        }
        Chunk& chunk = *m_chunks[place.chunk];
        const uint32_t shape = chunk.shapeNumber(key.itype, place.offset);
        if (chunk.shapeOf.size() == chunk.shapeOf.capacity()) // what may fail, before anything changes
            chunk.shapeOf.reserve(std::max<std::size_t>(2 * chunk.shapeOf.size(), 8));
        chunk.keys.insert(chunk.keys.begin() + place.offset, TimedValue<T>{key.time, key.value});
        chunk.shapeOf.insert(chunk.shapeOf.begin() + place.offset, shape);
        if (place.offset == 0)
            m_firsts[place.chunk] = key.time;
        shiftStarts(place.chunk + 1, 1);
        ++m_size;
    }
    void append(const KeyframeData<T>& key) { insert(size(), key); }
    void remove(int i)
    {
        reserveChunks(0);
        const Place place = locate(i);
        Chunk& chunk = *m_chunks[place.chunk];
        chunk.keys.erase(chunk.keys.begin() + place.offset);
        chunk.shapeOf.erase(chunk.shapeOf.begin() + place.offset);
        shiftStarts(place.chunk + 1, -1);
        --m_size;
        if (chunk.keys.empty()) {
            dropChunk(place.chunk);
        } else {
            if (place.offset == 0)
                m_firsts[place.chunk] = chunk.keys.front().time;
            if (chunk.tooManyShapes())
                chunk.dropUnusedShapes();
        }
        if (place.chunk < m_chunks.size())
            mergeIfSmall(place.chunk);
    }

    // How many keys at the front and how many at the back the two lists
    // have the same, bit for bit (never overlapping in either list): the keys
    // in between are those that differ. Chunks both lists share are passed
    // over whole.
    std::pair<int, int> sameEnds(const KeyframeList& other) const
    {
        const int n = std::min(size(), other.size());
        int front = 0;
        while (front < n) {
            const Place mine = locate(front);
            const Place theirs = other.locate(front);
            if (mine.offset == 0 && theirs.offset == 0 && sharesChunk(mine.chunk, other, theirs.chunk))
                front += chunkSize(mine.chunk);
            else if (sameKeyAs(front, other, front))
                ++front;
            else
                break;
        }
        int back = 0;
        while (back < n - front) {
            const Place mine = locate(size() - 1 - back);
            const Place theirs = other.locate(other.size() - 1 - back);
            const int whole = chunkSize(mine.chunk);
            if (mine.offset == whole - 1 && theirs.offset == other.chunkSize(theirs.chunk) - 1
                && sharesChunk(mine.chunk, other, theirs.chunk) && back + whole <= n - front)
                back += whole;
            else if (sameKeyAs(size() - 1 - back, other, other.size() - 1 - back))
                ++back;
            else
                break;
        }
        return {front, back};
    }

private:
    struct Chunk : QSharedData
    {
        const IType& shapeAt(int offset) const { return shapes[shapeOf[std::size_t(offset)]]; }

        // The number of a shape for the key that is or will be at `offset`:
        // that of a neighbour or of the last shape added when one is the same
        // (keys mostly take their neighbours' shapes), else a new entry.
        uint32_t shapeNumber(const IType& shape, int offset)
        {
            for (int neighbour : {offset - 1, offset, offset + 1}) {
                if (neighbour >= 0 && neighbour < int(keys.size()) && sameShape(shapeAt(neighbour), shape))
                    return shapeOf[std::size_t(neighbour)];
            }
            if (!shapes.empty() && sameShape(shapes.back(), shape))
                return uint32_t(shapes.size() - 1);
            if (tooManyShapes())
                dropUnusedShapes();
            shapes.push_back(shape);
            return uint32_t(shapes.size() - 1);
        }

        // Replaced shapes stay in the table until it holds twice as many as
        // there are keys: dropping them then costs a constant per edit.
        bool tooManyShapes() const { return shapes.size() >= 2 * keys.size() + 16; }

        void dropUnusedShapes()
        {
            constexpr uint32_t unused = ~uint32_t(0);
            std::vector<uint32_t> renumbered(shapes.size(), unused);
            std::vector<IType> kept;
            for (uint32_t number : shapeOf) {
                if (renumbered[number] == unused) {
                    renumbered[number] = uint32_t(kept.size());
                    kept.push_back(shapes[number]);
                }
            }
            // Nothing fails from here on.
            for (uint32_t& number : shapeOf)
                number = renumbered[number];
            shapes.swap(kept);
        }

        std::vector<TimedValue<T>> keys;
        std::vector<uint32_t> shapeOf; // per key, its shape's entry in `shapes`
        std::vector<IType> shapes;
    };

    struct Place
    {
        int chunk;
        int offset;
    };

    // The chunk and the place in it of key i (< size()).
    Place locate(int i) const
    {
        const int chunks = m_chunks.size();
        if (chunks == 1 || i < m_starts.at(1))
            return Place{0, i};
        // Searches start with the first and the last key; reads mostly go
        // to the chunk a search found or they read last, or to the next one.
        if (i >= m_starts.at(chunks - 1))
            return Place{chunks - 1, i - m_starts.at(chunks - 1)};
        const ReadHint& hint = readHint();
        if (hint.list == this) {
            for (int chunk : {hint.chunk, hint.chunk + 1}) {
                if (chunk < chunks && m_starts.at(chunk) <= i && i - m_starts.at(chunk) < chunkSize(chunk))
                    return Place{chunk, i - m_starts.at(chunk)};
            }
        }
        const int chunk =
            readsGoTo(int(std::upper_bound(m_starts.cbegin(), m_starts.cend(), i) - m_starts.cbegin()) - 1);
        return Place{chunk, i - m_starts.at(chunk)};
    }

    // The last chunk whose first key is `before` the time, or the first
    // chunk. Keys are most often spread about evenly, and so are the chunks'
    // first keys: the place of the time between the first and the last of
    // them tells the answer, which is checked; a plain search otherwise.
    template <typename Before>
    int lastChunkBefore(Time time, Before before) const
    {
        const int chunks = m_chunks.size();
        if (chunks == 1)
            return 0;
        const Time* firsts = m_firsts.constData();
        const double first = firsts[0].toDouble();
        const double fraction = (time.toDouble() - first) / (firsts[chunks - 1].toDouble() - first);
        if (fraction >= 0.0 && fraction <= 1.0) {
            const int guess = std::min(int(fraction * double(chunks - 1)), chunks - 1);
            for (int chunk : {guess, guess - 1, guess + 1}) {
                if (chunk >= 0 && chunk < chunks && before(firsts[chunk], time)
                    && (chunk + 1 == chunks || !before(firsts[chunk + 1], time)))
                    return readsGoTo(chunk);
            }
        }
        const Time* after = std::partition_point(firsts, firsts + chunks, [&](Time t) { return before(t, time); });
        return readsGoTo(std::max(0, int(after - firsts) - 1));
    }

    // The chunk this thread read last, and of which list: a hint alone,
    // checked against the chunks as they are at each use.
    struct ReadHint
    {
        const KeyframeList* list = nullptr;
        int chunk = 0;
    };
    static ReadHint& readHint()
    {
        thread_local ReadHint hint;
        return hint;
    }
    int readsGoTo(int chunk) const
    {
        readHint() = ReadHint{this, chunk};
        return chunk;
    }

    const TimedValue<T>& timedValue(int i) const
    {
        const Place place = locate(i);
        return m_chunks.at(place.chunk)->keys[std::size_t(place.offset)];
    }
    bool sharesChunk(int chunk, const KeyframeList& other, int otherChunk) const
    {
        return m_chunks.at(chunk).constData() == other.m_chunks.at(otherChunk).constData();
    }

    bool sameKeyAs(int i, const KeyframeList& other, int j) const
    {
        return detail::sameValue(timeAt(i).toDouble(), other.timeAt(j).toDouble())
            && detail::sameValue(valueAt(i), other.valueAt(j)) && sameShape(shapeAt(i), other.shapeAt(j));
    }

    void shiftStarts(int fromChunk, int by)
    {
        int* starts = m_starts.data();
        for (int chunk = fromChunk, count = m_starts.size(); chunk < count; ++chunk)
            starts[chunk] += by;
    }

    // Splits a full chunk in two halves; returns where `place` is then.
    Place split(Place place)
    {
        Chunk& full = *m_chunks[place.chunk];
        const int half = int(full.keys.size()) / 2;
        QSharedDataPointer<Chunk> second(new Chunk);
        second->keys.assign(full.keys.begin() + half, full.keys.end());
        second->shapeOf.assign(full.shapeOf.begin() + half, full.shapeOf.end());
        second->shapes = full.shapes;
        second->dropUnusedShapes();
        full.keys.resize(std::size_t(half));
        full.shapeOf.resize(std::size_t(half));
        full.dropUnusedShapes();
        m_chunks.insert(place.chunk + 1, second);
        m_starts.insert(place.chunk + 1, m_starts.at(place.chunk) + half);
        m_firsts.insert(place.chunk + 1, second->keys.front().time);
        return place.offset <= half ? place : Place{place.chunk + 1, place.offset - half};
    }

    // Room for `more` chunks in the tables of chunks, their own (not shared
    // with a copy's): what may fail when the chunks change fails before
    // anything has changed.
    void reserveChunks(int more)
    {
        makeRoom(m_chunks, more);
        makeRoom(m_starts, more);
        makeRoom(m_firsts, more);
    }
    template <typename Table>
    static void makeRoom(Table& table, int more)
    {
        if (table.capacity() < table.size() + more)
            table.reserve(std::max(2 * table.size(), table.size() + more));
        table.detach();
    }

    void dropChunk(int chunk)
    {
        m_chunks.remove(chunk);
        m_starts.remove(chunk);
        m_firsts.remove(chunk);
    }

    // A chunk that fell to a quarter joins the next one when both fit in half
    // a chunk, so that removals leave no trail of small chunks.
    void mergeIfSmall(int chunk)
    {
        const int next = chunk + 1;
        if (next >= m_chunks.size() || chunkSize(chunk) > chunkCapacity / 4
            || chunkSize(chunk) + chunkSize(next) > chunkCapacity / 2)
            return;
        const Chunk& from = *m_chunks.at(next);
        Chunk& into = *m_chunks[chunk];
        const auto offset = uint32_t(into.shapes.size());
        into.keys.reserve(into.keys.size() + from.keys.size());
        into.shapeOf.reserve(into.shapeOf.size() + from.shapeOf.size());
        into.shapes.reserve(into.shapes.size() + from.shapes.size());
        into.keys.insert(into.keys.end(), from.keys.begin(), from.keys.end());
        for (uint32_t number : from.shapeOf)
            into.shapeOf.push_back(offset + number);
        into.shapes.insert(into.shapes.end(), from.shapes.begin(), from.shapes.end());
        into.dropUnusedShapes();
        dropChunk(next);
    }

    // Shapes compare by their bits: a handle of -0 is not one of 0, and a NaN
    // handle is kept as it is.
    static bool sameShape(const IType& a, const IType& b)
    {
        return a.interpolation == b.interpolation && std::memcmp(a.data.data(), b.data.data(), sizeof a.data) == 0;
    }

    QVector<QSharedDataPointer<Chunk>> m_chunks; // never an empty one
    QVector<int> m_starts;                       // per chunk, the index of its first key
    QVector<Time> m_firsts;                      // per chunk, the time of its first key
    int m_size = 0;
};

} // namespace Prm
