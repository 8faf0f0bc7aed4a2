#pragma once

// A set of byte keys kept in one flat buffer with an open-addressing index: no allocation per key,
// so a layout can check a million keys without a million small blocks. While keys arrive in
// increasing order (as the serial numbers of a declaration do) each one is new by that alone, and
// the index is only built when the first key arrives out of order.

#include "records/big_block.h"

#include <QByteArrayView>

#include <vector>

namespace kalbrin {

class KeySet {
public:
    // Adds the key; false when it was there already.
    bool insert(QByteArrayView key);
    bool contains(QByteArrayView key) const;
    void clear();
    qsizetype size() const { return qsizetype(count_); }

private:
    struct Slot {
        quint32 hash = 0;  // 0: empty
        quint32 index = 0; // which key
    };
    static quint32 hashOf(QByteArrayView key);
    QByteArrayView keyAt(quint32 index) const;
    size_t find(QByteArrayView key, quint32 hash) const;
    void grow();
    void place(quint32 hash, quint32 index);
    void buildIndex();
    void appendKey(QByteArrayView key);

    Slot* table() const { return reinterpret_cast<Slot*>(slots_.get()); }

    BigBlock slots_;
    size_t capacity_ = 0; // a power of two, or 0
    std::vector<char> bytes_;
    std::vector<quint64> offsets_; // start of every key in bytes_, and the end
    size_t count_ = 0;
    bool indexed_ = false; // false: the keys are in increasing order and there is no index
};

} // namespace kalbrin
