#pragma once

// The newest bytes a command transferred, for its live display: a 32768-byte circular buffer
// written by the transfer threads and read by the display, each under the buffer's lock.

#include <cstdint>
#include <memory>
#include <mutex>

class CTransferRingBuffer {
public:
    static constexpr uint32_t kCapacity = 32768;

    CTransferRingBuffer() = default;
    CTransferRingBuffer(const CTransferRingBuffer&) = delete;
    CTransferRingBuffer& operator=(const CTransferRingBuffer&) = delete;

    // Empties the buffer and sets the changed flag. Called at the start of each transferred file
    // (and when a command is loaded); the memory is taken by the first write.
    void Reset();
    // Appends the bytes, keeping the newest kCapacity; nothing for null or 0 bytes. Returns 1.
    int Write(const char* bytes, unsigned count);
    // Copies the newest min(wanted, held) bytes, oldest first, into `destination`; `copied` gets
    // their number and `older` the bytes written since the reset that are not included. False
    // (older untouched) when nothing was written since the reset. Always clears the changed flag.
    bool Read(char* destination, unsigned wanted, unsigned* copied, int* older);
    // 0 until the first reset or write, then kCapacity.
    uint32_t GetCapacity() const;
    bool IsChanged() const;

private:
    void ResetLocked();

    mutable std::recursive_mutex m_Lock;
    std::unique_ptr<char[]> m_Buffer;
    uint32_t m_Capacity = 0;
    int m_First = 0;
    int m_Last = 0;
    int m_Total = 0;
    int m_Changed = 0;
};
