/*
 * Formats error texts and writes them to a single descriptor, which a client may choose only from
 * the set recorded beforehand. The set has no lock, so it must be complete before other threads
 * call Accept; the chosen descriptor is atomic and may change between writes.
 */
#include "protocolhost/error_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void ErrorPipe::CaptureInheritedDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return;
    int own = dirfd(folder);
    while (dirent* entry = readdir(folder)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", the standard streams, and the listing's own descriptor, whose number
        // becomes free for reuse after closedir.
        if (end != entry->d_name && *end == '\0' && fd > 2 && fd != own)
            m_Inherited.insert(static_cast<int>(fd));
    }
    closedir(folder);
}

void ErrorPipe::AllowDescriptor(int fd) { m_Inherited.insert(fd); }

int ErrorPipe::Accept(int32_t value) const { return m_Inherited.count(value) != 0 ? value : kNoErrorHandle; }

void ErrorPipe::WriteErrorText(const char* format, ...) const {
    int fd = m_Handle.load();
    if (fd < 0)
        return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length <= 0)
        return;
    if (m_NonBlockingFd.exchange(fd) != fd) {
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0)
            fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    // vsnprintf returns the untruncated length: for 1500 characters, 1023 bytes are sent.
    size_t size = static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1;
    ssize_t written = write(fd, text, size);
    (void)written;  // a full or closed pipe loses the text
}
