/*
 * Keeps the tail of a byte stream in a fixed circular array. m_Last is the index of the newest
 * byte and m_Total the number of bytes since the reset; from these Read works out where the wanted
 * part starts. m_Total also tells an empty buffer from one holding a single byte, as m_Last can be
 * 0 in both. Write raises the changed flag and Read lowers it, so a display can poll IsChanged.
 */
#include "foundation/transfer_ring_buffer.h"

#include <algorithm>
#include <cstring>

void CTransferRingBuffer::ResetLocked() {
    // The bytes themselves are allocated by the first write: every command of a document is
    // reset when it is loaded, and most never transfer anything in a session.
    m_Capacity = kCapacity;
    m_First = 0;
    m_Last = 0;
    m_Total = 0;
    m_Changed = 1;
}

void CTransferRingBuffer::Reset() {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    ResetLocked();
}

int CTransferRingBuffer::Write(const char* bytes, unsigned count) {
    if (bytes == nullptr || count == 0)
        return 1;
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_Buffer) {
        // A write without an earlier reset finds m_Capacity still 0, so the fields are set before
        // it is used below.
        ResetLocked();
        m_Buffer = std::make_unique_for_overwrite<char[]>(kCapacity);
    }
    const int capacity = static_cast<int>(m_Capacity);
    char* buf = m_Buffer.get();

    if (count >= m_Capacity) {
        // Only the last `capacity` bytes survive.
        std::memcpy(buf, bytes + (count - m_Capacity), m_Capacity);
        m_First = 0;
        m_Last = capacity - 1;
    } else if (static_cast<int>(count) >= capacity - m_Last) {
        // Fill behind `last` to the end, wrap the rest to the start: the buffer is then full.
        const int tail = capacity - m_Last - 1;
        // With m_Last 32700 and 100 new bytes, tail is 67 and rest 33, so m_First becomes 33 and
        // m_Last 32.
        const int rest = static_cast<int>(count) - tail;
        std::memcpy(buf + m_Last + 1, bytes, static_cast<size_t>(tail));
        std::memcpy(buf, bytes + tail, static_cast<size_t>(rest));
        m_First = rest;
        m_Last = rest - 1;
    } else if (m_Total == 0) {
        std::memcpy(buf, bytes, count);
        m_First = 0;
        m_Last = static_cast<int>(count) - 1;
    } else {
        const bool wrapped = m_Last < m_First;
        std::memcpy(buf + m_Last + 1, bytes, count);
        const int newLast = m_Last + static_cast<int>(count);
        // A wrapped buffer is full, so the new bytes overwrite the oldest and m_First moves past
        // them.
        if (wrapped && newLast >= m_First)
            m_First = (newLast + 1) % capacity;
        m_Last = newLast;
    }
    // The running total saturates rather than wrap on multi-gigabyte transfers.
    const int64_t total = static_cast<int64_t>(m_Total) + count;
    m_Total = static_cast<int>(std::min<int64_t>(total, INT32_MAX));
    m_Changed = 1;
    return 1;
}

bool CTransferRingBuffer::Read(char* destination, unsigned wanted, unsigned* copied, int* older) {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (copied != nullptr)
        *copied = 0;
    m_Changed = 0;
    if (!m_Buffer || m_Total == 0)
        return false;

    const int capacity = static_cast<int>(m_Capacity);
    const int held = std::min(m_Total, capacity);
    const int k = static_cast<int>(std::min<unsigned>(wanted, static_cast<unsigned>(held)));
    if (k > 0 && destination != nullptr) {
        // Adding the capacity corrects the negative remainder C++ gives: m_Last 99 and k 300 give
        // -200, so start is 32568; 200 bytes come from there and 100 from index 0.
        const int start = ((m_Last - k + 1) % capacity + capacity) % capacity;
        const int firstPart = std::min(k, capacity - start);
        std::memcpy(destination, m_Buffer.get() + start, static_cast<size_t>(firstPart));
        std::memcpy(destination + firstPart, m_Buffer.get(), static_cast<size_t>(k - firstPart));
    }
    if (copied != nullptr)
        *copied = static_cast<unsigned>(k);
    // After 100000 bytes, a read that copies 32768 reports 67232 older.
    if (older != nullptr)
        *older = m_Total - k;
    return true;
}

uint32_t CTransferRingBuffer::GetCapacity() const {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Capacity;
}

bool CTransferRingBuffer::IsChanged() const {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Changed != 0;
}
