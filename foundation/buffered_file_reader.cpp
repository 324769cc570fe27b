#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

bool CBufferedFileReader::Read(void* buffer, size_t maximum, size_t& count) {
    auto* out = static_cast<unsigned char*>(buffer);
    count = 0;
    while (count < maximum) {
        const int byte = ReadByte();
        if (byte < 0)
            break;
        out[count++] = static_cast<unsigned char>(byte);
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
