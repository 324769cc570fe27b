/*
 * Keeps a second copy of the program from starting beside the first, using an flock on a file and
 * a Unix socket in the same folder. TryAcquire takes the lock first and then opens the socket; the
 * holder polls that socket, while a refused start connects to it and sends one byte. The lock
 * belongs to the open descriptor, not to the file's presence, so a file left on disk blocks
 * nobody.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/resource_strings.h"
#include "foundation/user_interface.h"
#include "platform/deadline.h"
#include "platform/result_codes.h"
#include "platform/runtime_dir.h"
#include "resources/window_strings.h"

namespace {
constexpr uint8_t kRaiseRequest = 'R';
}

CSingleInstance::CSingleInstance(std::string folder) : m_Folder(std::move(folder)) {}

CSingleInstance::~CSingleInstance() {
    if (m_LockFd < 0)
        return;
    // The socket is closed while the lock is still held, so this instance has stopped listening
    // before another start can take over the folder.
    m_Server.Close();
    // The lock file stays: removing it could race with a start that has just opened it.
    ::close(m_LockFd);
}

bool CSingleInstance::TryAcquire() {
    if (m_LockFd >= 0)
        return true;
    if (m_Folder.empty()) {
        // The folder found is kept in m_Folder, so later calls and Folder() use the same one.
        m_Error = platform::RuntimeFolder(m_Folder);
        if (m_Error != 0)
            return false;
    }
    const std::string lockPath = m_Folder + "/" + kInstanceLockName;
    // O_CLOEXEC keeps the descriptor out of programs started from here, which could otherwise hold
    // the lock after this process has ended. O_NOFOLLOW makes the open fail when the lock name is
    // a symbolic link.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_Error = platform::ResultCodeFromErrno(errno);
        return false;
    }
    // LOCK_NB makes a held lock fail at once instead of blocking this start until the other
    // instance ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_Error = platform::kErrorAlreadyExists;
        ::close(fd);
        return false;
    }
    m_LockFd = fd;
    m_Error = 0;
    const std::string socketPath = m_Folder + "/" + kInstanceRaiseName;
    ::unlink(socketPath.c_str());  // left by an instance that ended without clean-up; we hold the lock
    m_Server.Listen(socketPath, platform::SocketKind::SeqPacket, 4);
    return true;
}

bool CSingleInstance::AskRunningInstanceToRaise(uint32_t timeoutMs) {
    std::string folder = m_Folder;
    if (folder.empty() && platform::RuntimeFolder(folder) != 0)
        return false;
    platform::UnixSocket socket;
    // One deadline covers both connecting and sending, so the two together share timeoutMs. No
    // reply is read: true means the byte was sent, not that a window came forward.
    const auto deadline = platform::Deadline::AfterMs(timeoutMs);
    if (platform::ConnectUnixSocket(folder + "/" + kInstanceRaiseName, platform::SocketKind::SeqPacket, deadline,
                                    socket) != 0)
        return false;
    return socket.SendAll(&kRaiseRequest, 1, deadline) == 0;
}

bool CSingleInstance::PollRaiseRequest() {
    if (m_LockFd < 0)
        return false;
    bool raise = false;
    // Takes every waiting connection, so several requests since the last call give a single true.
    // A client that sends nothing valid is dropped without ending the loop.
    for (;;) {
        platform::UnixSocket client;
        if (m_Server.Accept(client, platform::Deadline::AfterMs(0)) != 0)
            break;
        std::vector<uint8_t> message;
        if (client.ReceiveMessage(message, 16, platform::Deadline::AfterMs(200)) == 0 && !message.empty() &&
            message[0] == kRaiseRequest)
            raise = true;
    }
    return raise;
}

bool IsFirstInstance(CSingleInstance& instance) {
    if (instance.TryAcquire())
        return true;
    MessageBoxRequest box;
    box.text = LoadResourceString(window_string::kSecondInstanceText);
    box.caption = LoadResourceString(window_string::kSecondInstanceCaption);
    box.type = MB_OK;
    CurrentUserInterface().ShowMessageBox(box);
    // Sent after the message box call has returned; whether it succeeds does not change the
    // answer.
    instance.AskRunningInstanceToRaise();
    return false;
}
