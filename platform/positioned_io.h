#pragma once
// Whole reads and writes at a place in a file, through as many calls as the system takes: a pipe
// of pictures between processes shares one file, and a short count is not an error there.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace platform {

// False at the file's end or on an error.
inline bool ReadWholeAt(int fd, void* into, size_t size, uint64_t at) {
    for (size_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, static_cast<char*>(into) + done, size - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

inline bool WriteWholeAt(int fd, const void* from, size_t size, uint64_t at) {
    for (size_t done = 0; done < size;) {
        const ssize_t wrote =
            ::pwrite(fd, static_cast<const char*>(from) + done, size - done, static_cast<off_t>(at + done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace platform
