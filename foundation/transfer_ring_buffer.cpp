#include "foundation/transfer_ring_buffer.h"

#include <algorithm>
#include <cstring>

void CTransferRingBuffer::ResetLocked() {
    // The bytes themselves are allocated by the first write: every command of a document is
    // reset when it is loaded, and most never transfer anything in a session.
    capacity_ = kCapacity;
    first_ = 0;
    last_ = 0;
    total_ = 0;
    changed_ = 1;
}

void CTransferRingBuffer::Reset() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ResetLocked();
}

int CTransferRingBuffer::Write(const char* bytes, unsigned count) {
    if (bytes == nullptr || count == 0)
        return 1;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!buffer_) {
        ResetLocked();
        buffer_ = std::make_unique_for_overwrite<char[]>(kCapacity);
    }
    const int capacity = static_cast<int>(capacity_);
    char* buf = buffer_.get();

    if (count >= capacity_) {
        // Only the last `capacity` bytes survive.
        std::memcpy(buf, bytes + (count - capacity_), capacity_);
        first_ = 0;
        last_ = capacity - 1;
    } else if (static_cast<int>(count) >= capacity - last_) {
        // Fill behind `last` to the end, wrap the rest to the start: the buffer is then full.
        const int tail = capacity - last_ - 1;
        const int rest = static_cast<int>(count) - tail;
        std::memcpy(buf + last_ + 1, bytes, static_cast<size_t>(tail));
        std::memcpy(buf, bytes + tail, static_cast<size_t>(rest));
        first_ = rest;
        last_ = rest - 1;
    } else if (total_ == 0) {
        std::memcpy(buf, bytes, count);
        first_ = 0;
        last_ = static_cast<int>(count) - 1;
    } else {
        const bool wrapped = last_ < first_;
        std::memcpy(buf + last_ + 1, bytes, count);
        const int newLast = last_ + static_cast<int>(count);
        if (wrapped && newLast >= first_)
            first_ = (newLast + 1) % capacity;
        last_ = newLast;
    }
    // The running total saturates rather than wrap on multi-gigabyte transfers.
    const int64_t total = static_cast<int64_t>(total_) + count;
    total_ = static_cast<int>(std::min<int64_t>(total, INT32_MAX));
    changed_ = 1;
    return 1;
}

bool CTransferRingBuffer::Read(char* destination, unsigned wanted, unsigned* copied, int* older) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (copied != nullptr)
        *copied = 0;
    changed_ = 0;
    if (!buffer_ || total_ == 0)
        return false;

    const int capacity = static_cast<int>(capacity_);
    const int held = std::min(total_, capacity);
    const int k = static_cast<int>(std::min<unsigned>(wanted, static_cast<unsigned>(held)));
    if (k > 0 && destination != nullptr) {
        const int start = ((last_ - k + 1) % capacity + capacity) % capacity;
        const int firstPart = std::min(k, capacity - start);
        std::memcpy(destination, buffer_.get() + start, static_cast<size_t>(firstPart));
        std::memcpy(destination + firstPart, buffer_.get(), static_cast<size_t>(k - firstPart));
    }
    if (copied != nullptr)
        *copied = static_cast<unsigned>(k);
    if (older != nullptr)
        *older = total_ - k;
    return true;
}

uint32_t CTransferRingBuffer::GetCapacity() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return capacity_;
}

bool CTransferRingBuffer::IsChanged() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return changed_ != 0;
}
