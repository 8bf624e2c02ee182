#include "link/CircularBuffer.h"

#include <algorithm>
#include <cstring>

namespace lumora {

QCircularBuffer::QCircularBuffer(uint32_t capacity)
    : capacity_(capacity), storage_(std::make_unique<uint8_t[]>(capacity))
{ }

void QCircularBuffer::clear()
{
    std::memset(storage_.get(), 0, capacity_);
    head_ = 0;
    tail_ = 0;
    full_ = false;
}

bool QCircularBuffer::grow(uint32_t capacity)
{
    if (capacity <= capacity_)
        return false;
    auto storage = std::make_unique<uint8_t[]>(capacity);
    const uint32_t held = count();
    read(storage.get(), held);
    storage_ = std::move(storage);
    capacity_ = capacity;
    tail_ = 0;
    head_ = held;
    full_ = false;
    return true;
}

bool QCircularBuffer::write(const uint8_t* source, uint32_t n)
{
    if (!source || full_ || n > freeSpace())
        return false;
    if (n == 0)
        return true;
    const uint32_t firstPiece = std::min(n, capacity_ - head_);
    std::memcpy(storage_.get() + head_, source, firstPiece);
    if (firstPiece < n)
        std::memcpy(storage_.get(), source + firstPiece, n - firstPiece);
    head_ += n;
    if (head_ >= capacity_)
        head_ -= capacity_;
    full_ = head_ == tail_;
    return true;
}

uint32_t QCircularBuffer::read(uint8_t* destination, uint32_t n)
{
    n = std::min(n, count());
    if (n == 0)
        return 0;
    if (destination) {
        const uint32_t firstPiece = std::min(n, capacity_ - tail_);
        std::memcpy(destination, storage_.get() + tail_, firstPiece);
        if (firstPiece < n)
            std::memcpy(destination + firstPiece, storage_.get(), n - firstPiece);
    }
    tail_ += n;
    if (tail_ >= capacity_)
        tail_ -= capacity_;
    full_ = false;
    return n;
}

} // namespace lumora
