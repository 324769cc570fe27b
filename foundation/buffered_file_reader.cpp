#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/file_utils.h"

CBufferedFileReader::~CBufferedFileReader() { Close(); }

bool CBufferedFileReader::Open(const std::string& path) {
    // Closing a file still open here keeps its descriptor from leaking.
    Close();
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    next_ = 0;
    count_ = 0;
    blockReads_ = 0;
    failed_ = false;
    return fd_ >= 0;
}

void CBufferedFileReader::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    next_ = 0;
    count_ = 0;
}

int CBufferedFileReader::ReadByte() {
    if (fd_ < 0 || failed_)
        return -1;
    if (next_ >= count_) {
        ssize_t n;
        do {
            n = read(fd_, buffer_, sizeof buffer_);
        } while (n < 0 && errno == EINTR);
        ++blockReads_;
        next_ = 0;
        if (n <= 0) {
            count_ = 0;
            failed_ = n < 0;
            return -1;
        }
        count_ = static_cast<size_t>(n);
    }
    return buffer_[next_++];
}

// The same bytes as ReadByte one at a time: what the buffer holds is copied whole, and a request
// of a block or more with the buffer empty is read straight into the caller's buffer.
bool CBufferedFileReader::Read(void* buffer, size_t maximum, size_t& count) {
    auto* out = static_cast<unsigned char*>(buffer);
    count = 0;
    while (count < maximum) {
        if (next_ < count_) {
            const size_t run = std::min(count_ - next_, maximum - count);
            std::memcpy(out + count, buffer_ + next_, run);
            next_ += run;
            count += run;
            continue;
        }
        if (fd_ < 0 || failed_)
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
            n = read(fd_, out + count, maximum - count);
        } while (n < 0 && errno == EINTR);
        ++blockReads_;
        if (n <= 0) {
            failed_ = n < 0;
            break;
        }
        count += static_cast<size_t>(n);
    }
    return true;
}

uint32_t CBufferedFileReader::GetSize() const {
    if (fd_ < 0)
        return 0;
    struct stat info {};
    if (fstat(fd_, &info) != 0)
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(info.st_size) & 0xFFFFFFFFu);
}
