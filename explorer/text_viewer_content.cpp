/*
 * Holds raw bytes in one NUL-terminated buffer and fills it from memory, by a single read, or by a
 * loader thread. EnsureCapacity has to succeed first, since the fill methods write into whatever
 * buffer exists and cut to its room. The loader works on a plain pointer to that buffer, so
 * whatever replaces or clears the buffer goes through CancelLoad and joins the thread first.
 * Length, read position and the load signals change under m_Mutex, with m_Signal announcing the
 * start and the end of a load.
 */
#include "explorer/text_viewer_content.h"

#include <algorithm>
#include <cstring>
#include <new>

TextViewerContent::~TextViewerContent() { CancelLoad(); }

std::unique_ptr<char[]> TextViewerContent::Allocate(int64_t bytes) const {
    if (bytes <= 0 || (m_AllocationLimit > 0 && bytes > m_AllocationLimit))
        return nullptr;
    // The nothrow form turns a failed allocation into null, which lets EnsureCapacity try the
    // fallback size.
    return std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<size_t>(bytes)]);
}

bool TextViewerContent::EnsureCapacity(int64_t n) {
    if (m_Requested < n) {
        // The loader must be gone before the buffer is freed, because it writes through a raw
        // pointer.
        CancelLoad();
        m_Buffer.reset();
        {
            std::lock_guard lock(m_Mutex);
            m_Length = 0;
        }
        m_Requested = n;
        // The n + 1 keeps a byte for the NUL at small sizes: 2 gives 3, while 100 gives 125.
        m_Capacity = std::max(static_cast<int64_t>(static_cast<double>(n) * 1.25), n + 1);
        m_Buffer = Allocate(m_Capacity);
        if (!m_Buffer) {
            // m_Requested stays at n here, so with the fallback buffer reads are limited by
            // Room(), 32847 bytes.
            m_Capacity = kFallbackCapacity;
            m_Buffer = Allocate(m_Capacity);
        }
    }
    if (!m_Buffer) {
        m_Requested = 0;
        m_Capacity = 0;
    }
    return m_Buffer != nullptr;
}

std::string_view TextViewerContent::Bytes() const {
    if (!m_Buffer)
        return {};
    return {m_Buffer.get(), static_cast<size_t>(Length())};
}

int64_t TextViewerContent::Length() const {
    std::lock_guard lock(m_Mutex);
    return m_Length;
}

int64_t TextViewerContent::Assign(std::string_view bytes) {
    Clear();
    return Append(bytes);
}

int64_t TextViewerContent::Append(std::string_view bytes) {
    if (!m_Buffer)
        return 0;
    std::lock_guard lock(m_Mutex);
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(bytes.size()), Room() - m_Length);
    if (count > 0) {
        std::memcpy(m_Buffer.get() + m_Length, bytes.data(), static_cast<size_t>(count));
        m_Length += count;
    }
    m_Buffer[m_Length] = '\0';
    return m_Length;
}

void TextViewerContent::Clear() {
    CancelLoad();
    std::lock_guard lock(m_Mutex);
    m_Length = 0;
    if (m_Buffer)
        m_Buffer[0] = '\0';
}

int64_t TextViewerContent::ReadAll(std::FILE* file) {
    if (!m_Buffer)
        return 0;
    const int64_t wanted = std::min(m_Requested, Room());
    const size_t got = wanted > 0 ? std::fread(m_Buffer.get(), 1, static_cast<size_t>(wanted), file) : 0;
    std::lock_guard lock(m_Mutex);
    m_Length = static_cast<int64_t>(got);
    m_Buffer[m_Length] = '\0';
    return m_Length;
}

void TextViewerContent::StartLoad(std::FILE* file, std::chrono::milliseconds waitForStart) {
    CancelLoad();
    // The new thread needs this lock to set m_Started, so it cannot signal before wait_for has
    // released the mutex.
    std::unique_lock lock(m_Mutex);
    m_File.reset(file);
    m_Length = 0;
    m_ReadPosition = 0;
    m_Started = false;
    m_Done = false;
    m_Cancel = false;
    m_Thread = std::thread(&TextViewerContent::LoadThreadProc, this);
    m_Signal.wait_for(lock, waitForStart, [this] { return m_Started; });
}

void TextViewerContent::LoadThreadProc() {
    // Read without the lock: these change only in EnsureCapacity, which joins this thread first.
    const int64_t total = m_Requested;
    const int64_t room = Room();
    char* const buffer = m_Buffer.get();
    {
        std::lock_guard lock(m_Mutex);
        m_Started = true;
    }
    m_Signal.notify_all();
    for (;;) {
        int64_t position;
        {
            std::lock_guard lock(m_Mutex);
            if (m_Cancel || m_ReadPosition >= total)
                break;
            position = m_ReadPosition;
        }
        // The file and the buffer above the read position are this thread's alone while it runs,
        // so the read itself holds no lock and a poll never waits for the disk.
        const int64_t chunk = std::min({total - position, kLoadChunk, std::max<int64_t>(0, room - position)});
        const size_t got = chunk > 0 ? std::fread(buffer + position, 1, static_cast<size_t>(chunk), m_File.get()) : 0;
        std::lock_guard lock(m_Mutex);
        m_Length += static_cast<int64_t>(got);
        buffer[m_Length] = '\0';
        // Advances a whole chunk even after a short read, which bounds the number of passes:
        // 100000 requested bytes take two and end at position 131072.
        m_ReadPosition += kLoadChunk;
    }
    {
        std::lock_guard lock(m_Mutex);
        m_File.reset();
        m_Done = true;
    }
    m_Signal.notify_all();
}

void TextViewerContent::CancelLoad() {
    {
        std::lock_guard lock(m_Mutex);
        // The lock is released before the join, since the loader needs it to see the flag and
        // finish; holding it would deadlock.
        m_Cancel = true;
    }
    if (m_Thread.joinable())
        m_Thread.join();
    std::lock_guard lock(m_Mutex);
    m_Cancel = false;
    m_Started = false;
    m_Done = false;
    m_File.reset();
}

TextViewerContent::LoadState TextViewerContent::GetLoadState() const {
    std::lock_guard lock(m_Mutex);
    return {m_Started, m_Done, m_ReadPosition};
}

void TextViewerContent::ResetLoadSignals() {
    std::lock_guard lock(m_Mutex);
    // The thread stays joinable after this, which is how PollLoad later finds one left to join.
    m_Started = false;
    m_Done = false;
}

void TextViewerContent::JoinLoadThread() {
    if (m_Thread.joinable())
        m_Thread.join();
}

bool TextViewerContent::WaitForLoadDone(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_Mutex);
    return m_Signal.wait_for(lock, timeout, [this] { return m_Done; });
}
