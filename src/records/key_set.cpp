/*
 * Stores keys end to end in bytes_ and tells whether a key is new. As long as each key is greater
 * than the one before, insert only appends; the first that is not makes buildIndex hash all stored
 * keys, and from then on find decides. contains follows the same switch, with a binary search
 * before it and a table lookup after it. clear goes back to the unindexed state.
 */
#include "records/key_set.h"

#include "platform/free_memory.h"

#include <cstring>
#include <string_view>

namespace kalbrin {

quint32 KeySet::hashOf(QByteArrayView key)
{
    // The upper half is folded in so that it counts too; where size_t has 32 bits the shift gives
    // 0 and changes nothing.
    const size_t h = std::hash<std::string_view>{}(std::string_view(key.data(), size_t(key.size())));
    const quint32 folded = quint32(h) ^ quint32(quint64(h) >> 32);
    return folded | 1; // never 0, which marks an empty slot
}

// The view points into bytes_, so the next appendKey may invalidate it.
QByteArrayView KeySet::keyAt(quint32 index) const
{
    const quint64 begin = offsets_[index], end = offsets_[index + 1];
    return QByteArrayView(bytes_.data() + begin, qsizetype(end - begin));
}

// Returns the slot of the key or the empty slot where it belongs. The search ends only because the
// table always keeps empty slots, and it needs a capacity above 0.
size_t KeySet::find(QByteArrayView key, quint32 hash) const
{
    const size_t mask = capacity_ - 1;
    const Slot* const tab = table();
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = tab[i];
        if (s.hash == 0 || (s.hash == hash && keyAt(s.index) == key))
            return i;
    }
}

// Compares no keys, so the caller must know that the key is not in the table yet.
void KeySet::place(quint32 hash, quint32 index)
{
    Slot* const tab = table();
    const size_t mask = capacity_ - 1;
    size_t i = hash & mask;
    while (tab[i].hash != 0)
        i = (i + 1) & mask;
    tab[i] = Slot{hash, index};
}

void KeySet::grow()
{
    BigBlock old = std::move(slots_);
    const size_t oldCapacity = capacity_;
    const Slot* const from = reinterpret_cast<const Slot*>(old.get());
    capacity_ = oldCapacity == 0 ? 64 : oldCapacity * 2;
    slots_ = allocateBigBlock(capacity_ * sizeof(Slot));
    std::memset(slots_.get(), 0, capacity_ * sizeof(Slot));
    for (size_t k = 0; k < oldCapacity; ++k)
        if (from[k].hash != 0)
            place(from[k].hash, from[k].index);
}

void KeySet::buildIndex()
{
    size_t capacity = 64;
    // At least half the slots stay empty, with room for one more key: 100 keys need 202 slots and
    // get 256.
    while (capacity < (count_ + 1) * 2)
        capacity *= 2;
    capacity_ = capacity;
    slots_ = allocateBigBlock(capacity_ * sizeof(Slot));
    std::memset(slots_.get(), 0, capacity_ * sizeof(Slot));
    for (size_t k = 0; k < count_; ++k)
        place(hashOf(keyAt(quint32(k))), quint32(k));
    indexed_ = true;
}

void KeySet::appendKey(QByteArrayView key)
{
    if (offsets_.empty())
        offsets_.push_back(0);
    bytes_.insert(bytes_.end(), key.begin(), key.end());
    offsets_.push_back(bytes_.size());
    ++count_;
}

bool KeySet::insert(QByteArrayView key)
{
    if (!indexed_) {
        // An equal key must not pass here; it goes on to the index, which reports it as a
        // duplicate.
        if (count_ == 0 || keyAt(quint32(count_ - 1)).compare(key) < 0) {
            appendKey(key);
            return true;
        }
        buildIndex();
    }
    // Growing comes before find, because it replaces the slots and would leave the reference below
    // dangling. With 64 slots, the 33rd key doubles them.
    if ((count_ + 1) * 2 > capacity_)
        grow();
    const quint32 hash = hashOf(key);
    Slot& s = table()[find(key, hash)];
    if (s.hash != 0)
        return false;
    s.hash = hash;
    // Taken before appendKey raises count_, so it is the number the new key gets.
    s.index = quint32(count_);
    appendKey(key);
    return true;
}

bool KeySet::contains(QByteArrayView key) const
{
    if (!indexed_) {
        // The keys are sorted: search them.
        size_t lo = 0, hi = count_;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            const int c = keyAt(quint32(mid)).compare(key);
            if (c == 0)
                return true;
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return false;
    }
    return table()[find(key, hashOf(key))].hash != 0;
}

void KeySet::clear()
{
    // Many keys are freed by a thread of its own, as a large record store is.
    if (bytes_.capacity() + sizeof(quint64) * offsets_.capacity() + sizeof(Slot) * capacity_ >= kFreeLaterBytes) {
        struct Held {
            BigBlock slots;
            std::vector<char> bytes;
            std::vector<quint64> offsets;
        };
        FreeLater(Held{std::move(slots_), std::move(bytes_), std::move(offsets_)});
    }
    slots_.reset();
    capacity_ = 0;
    bytes_ = {};
    offsets_ = {};
    count_ = 0;
    indexed_ = false;
}

} // namespace kalbrin
