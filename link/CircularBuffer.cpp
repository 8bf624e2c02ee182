#include "link/CircularBuffer.h"

#include <algorithm>
#include <cstring>

namespace lumora {

QCircularBuffer::QCircularBuffer(uint32_t capacity)
    : m_capacity(capacity)
    , m_storage(std::make_unique<uint8_t[]>(capacity))
{
}

void QCircularBuffer::clear()
{
    std::memset(m_storage.get(), 0, m_capacity);
    m_head = 0;
    m_tail = 0;
    m_full = false;
}

bool QCircularBuffer::write(const uint8_t* source, uint32_t n)
{
    if (!source || m_full || n > freeSpace())
        return false;
    if (n == 0)
        return true;
    const uint32_t firstPiece = std::min(n, m_capacity - m_head);
    std::memcpy(m_storage.get() + m_head, source, firstPiece);
    if (firstPiece < n)
        std::memcpy(m_storage.get(), source + firstPiece, n - firstPiece);
    m_head += n;
    if (m_head >= m_capacity)
        m_head -= m_capacity;
    m_full = m_head == m_tail;
    return true;
}

uint32_t QCircularBuffer::read(uint8_t* destination, uint32_t n)
{
    n = std::min(n, count());
    if (n == 0)
        return 0;
    if (destination) {
        const uint32_t firstPiece = std::min(n, m_capacity - m_tail);
        std::memcpy(destination, m_storage.get() + m_tail, firstPiece);
        if (firstPiece < n)
            std::memcpy(destination + firstPiece, m_storage.get(), n - firstPiece);
    }
    m_tail += n;
    if (m_tail >= m_capacity)
        m_tail -= m_capacity;
    m_full = false;
    return n;
}

} // namespace lumora
