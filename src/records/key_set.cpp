#include "records/key_set.h"

#include <cstring>
#include <string_view>

namespace kalbrin {

quint32 KeySet::hashOf(QByteArrayView key)
{
    const size_t h = std::hash<std::string_view>{}(std::string_view(key.data(), size_t(key.size())));
    const quint32 folded = quint32(h) ^ quint32(quint64(h) >> 32);
    return folded | 1; // never 0, which marks an empty slot
}

QByteArrayView KeySet::keyAt(quint32 index) const
{
    const quint64 begin = offsets_[index], end = offsets_[index + 1];
    return QByteArrayView(bytes_.data() + begin, qsizetype(end - begin));
}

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

void KeySet::grow()
{
    BigBlock old = std::move(slots_);
    const size_t oldCapacity = capacity_;
    const Slot* const from = reinterpret_cast<const Slot*>(old.get());
    capacity_ = oldCapacity == 0 ? 64 : oldCapacity * 2;
    slots_ = allocateBigBlock(capacity_ * sizeof(Slot));
    std::memset(slots_.get(), 0, capacity_ * sizeof(Slot));
    Slot* const tab = table();
    const size_t mask = capacity_ - 1;
    for (size_t k = 0; k < oldCapacity; ++k) {
        const Slot& s = from[k];
        if (s.hash == 0)
            continue;
        size_t i = s.hash & mask;
        while (tab[i].hash != 0)
            i = (i + 1) & mask;
        tab[i] = s;
    }
}

bool KeySet::insert(QByteArrayView key)
{
    if ((count_ + 1) * 2 > capacity_)
        grow();
    if (offsets_.empty())
        offsets_.push_back(0);
    const quint32 hash = hashOf(key);
    Slot& s = table()[find(key, hash)];
    if (s.hash != 0)
        return false;
    s.hash = hash;
    s.index = quint32(count_);
    bytes_.insert(bytes_.end(), key.begin(), key.end());
    offsets_.push_back(bytes_.size());
    ++count_;
    return true;
}

bool KeySet::contains(QByteArrayView key) const
{
    if (capacity_ == 0)
        return false;
    return table()[find(key, hashOf(key))].hash != 0;
}

void KeySet::clear()
{
    slots_.reset();
    capacity_ = 0;
    bytes_ = {};
    offsets_ = {};
    count_ = 0;
}

} // namespace kalbrin
