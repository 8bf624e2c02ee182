// Fixed-size byte ring between a port and its reader thread. The thread
// appends what it reads, looks at held bytes by their offset from the oldest
// one while it feeds the reply matchers, and removes bytes from the front when
// it hands them over. Nothing is allocated after construction, unless the
// owner asks the ring to grow (a replayed file whose line outgrows it).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>

namespace lumora {

class QCircularBuffer {
public:
    explicit QCircularBuffer(uint32_t capacity);

    QCircularBuffer(const QCircularBuffer&) = delete;
    QCircularBuffer& operator=(const QCircularBuffer&) = delete;

    // Zeroes the storage and empties the ring.
    void clear();

    // Appends n bytes; refused (nothing written) when source is missing, the
    // ring is full or n exceeds the free space.
    bool write(const uint8_t* source, uint32_t n);

    // Removes up to n bytes from the front, copying them to destination when
    // one is given; returns the number removed.
    uint32_t read(uint8_t* destination, uint32_t n);

    // Moves the held bytes, in order, into new storage of `capacity` bytes;
    // refused (false, nothing changed) when that is not more than now.
    bool grow(uint32_t capacity);

    uint32_t count() const
    {
        if (full_)
            return capacity_;
        return head_ >= tail_ ? head_ - tail_ : capacity_ - tail_ + head_;
    }
    uint32_t freeSpace() const { return capacity_ - count(); }
    uint32_t capacity() const { return capacity_; }

    // The byte i places after the oldest held byte; i must be below count().
    uint8_t peek(uint32_t i) const
    {
        assert(i < count());
        uint32_t index = tail_ + i;
        if (index >= capacity_)
            index -= capacity_;
        return storage_[index];
    }

    // The held bytes from offset i on that lie in one piece of storage: at
    // most n of them, fewer where the ring wraps. `*length` gets their count.
    const uint8_t* piece(uint32_t i, uint32_t n, uint32_t* length) const
    {
        assert(i < count());
        uint32_t index = tail_ + i;
        if (index >= capacity_)
            index -= capacity_;
        const uint32_t held = count() - i;
        *length = std::min({n, held, capacity_ - index});
        return storage_.get() + index;
    }

private:
    uint32_t head_ = 0; // where the next written byte goes
    uint32_t tail_ = 0; // the oldest held byte
    bool full_ = false; // head == tail means full, not empty
    uint32_t capacity_;
    std::unique_ptr<uint8_t[]> storage_;
};

} // namespace lumora
