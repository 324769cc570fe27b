#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/file_utils.h"
#include "platform/safe_file.h"

CBufferedFileReader::~CBufferedFileReader() { Close(); }

bool CBufferedFileReader::Open(const std::string& path) {
    // Closing a file still open here keeps its descriptor from leaking.
    Close();
    // A queued name may have become a FIFO or a device since: never wait on it, read files only.
    m_Fd = platform::OpenNamedFileForReading(path.c_str());
    m_Next = 0;
    m_Count = 0;
    m_BlockReads = 0;
    m_Failed = false;
    return m_Fd >= 0;
}

void CBufferedFileReader::Close() {
    if (m_Fd >= 0)
        close(m_Fd);
    m_Fd = -1;
    m_Next = 0;
    m_Count = 0;
}

int CBufferedFileReader::ReadByte() {
    if (m_Fd < 0 || m_Failed)
        return -1;
    if (m_Next >= m_Count) {
        ssize_t n;
        do {
            n = read(m_Fd, m_Buffer, sizeof m_Buffer);
        } while (n < 0 && errno == EINTR);
        ++m_BlockReads;
        m_Next = 0;
        if (n <= 0) {
            m_Count = 0;
            m_Failed = n < 0;
            return -1;
        }
        m_Count = static_cast<size_t>(n);
    }
    return m_Buffer[m_Next++];
}

// The same bytes as ReadByte one at a time: what the buffer holds is copied whole, and a request
// of a block or more with the buffer empty is read straight into the caller's buffer.
bool CBufferedFileReader::Read(void* buffer, size_t maximum, size_t& count) {
    auto* out = static_cast<unsigned char*>(buffer);
    count = 0;
    while (count < maximum) {
        if (m_Next < m_Count) {
            const size_t run = std::min(m_Count - m_Next, maximum - count);
            std::memcpy(out + count, m_Buffer + m_Next, run);
            m_Next += run;
            count += run;
            continue;
        }
        if (m_Fd < 0 || m_Failed)
            break;
        if (maximum - count < kBlockSize) {
            const int byte = ReadByte();  // refills the buffer
            if (byte < 0)
                break;
            out[count++] = static_cast<unsigned char>(byte);
            continue;
        }
        ssize_t n;
        do {
            n = read(m_Fd, out + count, maximum - count);
        } while (n < 0 && errno == EINTR);
        ++m_BlockReads;
        if (n <= 0) {
            m_Failed = n < 0;
            break;
        }
        count += static_cast<size_t>(n);
    }
    return true;
}

uint32_t CBufferedFileReader::GetSize() const {
    if (m_Fd < 0)
        return 0;
    struct stat info {};
    if (fstat(m_Fd, &info) != 0)
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(info.st_size) & 0xFFFFFFFFu);
}
