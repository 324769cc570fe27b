#pragma once
// One running workstation per user: a lock file in the user's runtime folder, held for the life
// of the first instance, and a small socket beside it on which a later start asks the running
// instance to bring its window to the front.

#include <cstdint>
#include <string>

#include "platform/unix_socket.h"

inline constexpr const char* kInstanceLockName = "Vexa.lock";
inline constexpr const char* kInstanceRaiseName = "Vexa.raise";

class CSingleInstance {
public:
    // folder: where the lock and the socket live; empty means the user's runtime folder.
    explicit CSingleInstance(std::string folder = {});
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True when this process now holds the lock (and listens for raise requests); false when
    // another instance holds it or the folder cannot be used (then `error` tells why).
    bool TryAcquire();
    bool IsHeld() const { return m_LockFd >= 0; }
    uint32_t GetLastError() const { return m_Error; }

    // From a refused start: asks the running instance to raise its window. False when nobody
    // answers within the time.
    bool AskRunningInstanceToRaise(uint32_t timeoutMs = 2000);
    // In the running instance, without waiting: true when a raise request has arrived since
    // the last call.
    bool PollRaiseRequest();

    const std::string& Folder() const { return m_Folder; }

private:
    std::string m_Folder;
    int m_LockFd = -1;
    uint32_t m_Error = 0;
    platform::UnixSocketServer m_Server;
};

// The start-up's single-instance test: true when this process holds the lock. Otherwise shows
// "Multiple instances are not allowed", asks the running instance to come forward and answers
// false.
bool IsFirstInstance(CSingleInstance& instance);
