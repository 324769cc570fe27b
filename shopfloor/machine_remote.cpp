// Remote mode: the lines a CNC sends are queued and, after a silence, read as LOAD, SAVE and
// CANCEL requests; a long enough run of lines is a program the CNC sends, written to a file.
#include <cerrno>
#include <cstring>

#include "foundation/file_utils.h"
#include "shopfloor/comm_event_code.h"
#include "shopfloor/machine.h"

// ---- Received lines -------------------------------------------------------------------------

void CReceivedLineQueue::AddText(uint32_t count, const uint8_t* data, bool dropOldest) {
    if (count == 0)
        return;
    std::string line;
    if ((m_Flags & 1) && !m_Lines.empty()) {
        line = std::move(m_Lines.back());
        m_Lines.pop_back();
        m_HeldBytes -= line.size();
    }
    auto keep = [this](std::string&& text) {
        m_HeldBytes += text.size();
        m_Lines.push_back(std::move(text));
    };
    for (uint32_t i = 0; i < count; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\0')
            continue;
        if (c != '\n' && line.size() >= kMaxLineLength) {
            ++m_DroppedBytes;
            continue;
        }
        line += c;
        if (c == '\n') {
            keep(std::move(line));
            line.clear();
        }
    }
    // Only a line left without its end is continued by the next data: a NUL after a line end
    // (tape leader) leaves the line complete.
    if (!line.empty()) {
        keep(std::move(line));
        m_Flags |= 1u;
    } else {
        m_Flags &= ~1u;
    }
    while (dropOldest && m_HeldBytes > kMaxBytes && m_Lines.size() > 1) {
        m_HeldBytes -= m_Lines.front().size();
        m_DroppedBytes += m_Lines.front().size();
        m_Lines.pop_front();
    }
}

std::string CReceivedLineQueue::TakeHead() {
    std::string line = std::move(m_Lines.front());
    m_Lines.pop_front();
    m_HeldBytes -= line.size();
    if (m_Lines.empty())
        m_Flags &= ~1u;
    return line;
}

void CReceivedLineQueue::Clear() {
    m_Lines.clear();
    m_HeldBytes = 0;
    m_Flags = 0;
}

// ---- Requests -------------------------------------------------------------------------------

bool CMachine::IsSafeRemoteName(const std::string& name) {
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return false;
    if (name.find(':') != std::string::npos)
        return false;  // a drive letter
    if (name.find("..") != std::string::npos)
        return false;
    return true;
}

bool CMachine::ParseRemoteCommand(const std::string& line, const std::string& keyword, std::string& name) const {
    const size_t at = line.find(keyword);
    if (keyword.empty() || at == std::string::npos)
        return false;
    name = line.substr(at + keyword.size());
    const char* blanks = " \t\r\n\v\f";
    const size_t first = name.find_first_not_of(blanks);
    if (first == std::string::npos) {
        name.clear();
    } else {
        name = name.substr(first, name.find_last_not_of(blanks) - first + 1);
    }
    if (!RemoteCommentEnd.empty()) {
        const size_t end = name.find(RemoteCommentEnd);
        if (end != std::string::npos) {
            name.resize(end);
            // "(SAVE PART7 )" names PART7, not "PART7 ".
            const size_t last = name.find_last_not_of(blanks);
            name.resize(last == std::string::npos ? 0 : last + 1);
        }
    }
    return true;
}

bool CMachine::IsRemoteProgramLengthReached() const {
    // A queue full before the length is reached holds a program as well: written out now, none of
    // it is lost to the queue's bound (nor read as commands at the next silence).
    return RemoteProgramLength != 0 && (m_ReceivedLines.LineCount() >= RemoteProgramLength || m_ReceivedLines.IsFull());
}

void CMachine::OnReadIdle() {
    uint32_t state;
    {
        std::lock_guard lock(m_RemoteLock);
        state = m_RemoteState;
    }
    if (state & kRemoteReceiving) {
        // A silence after a program: the program is complete.
        OnPortEvent(kCommRemoteReadTimeout, nullptr);
        // Also after a failed write, whose file is closed already: the next program starts afresh.
        CloseRemoteReceiveFile(true);
        m_RemoteReceivePath.clear();
        OnPortEvent(kCommRemoteReadToRemote, nullptr);
        std::lock_guard lock(m_RemoteLock);
        m_RemoteState &= ~kRemoteReceiving;
        return;
    }
    if (!(state & kRemoteMode))
        return;
    if (m_ReceivedLines.IsEmpty())
        return;
    OnPortEvent(kCommRemoteReadTimeout, nullptr);
    while (!m_ReceivedLines.IsEmpty()) {
        const std::string line = m_ReceivedLines.TakeHead();
        auto contains = [&line](const std::string& command) {
            return !command.empty() && line.find(command) != std::string::npos;
        };
        std::string name;
        if (contains(RemoteSendCommand)) {
            OnPortEvent(kCommRemoteSendCommand, nullptr);
            ParseRemoteCommand(line, RemoteSendCommand, name);
            if (IsSafeRemoteName(name)) {
                OnPortEvent(kCommRemoteSendCommand, name.c_str());
                RemoteSendRequest(name);
            } else {
                OnPortEvent(kCommRemoteNameIncorrect, name.c_str());
            }
        } else if (contains(RemoteCancelSendCommand)) {
            OnPortEvent(kCommRemoteCancel, nullptr);
            CancelSend();
        } else if (contains(RemoteReceiveCommand)) {
            ParseRemoteCommand(line, RemoteReceiveCommand, name);
            if (!name.empty() && IsSafeRemoteName(name)) {
                OnPortEvent(kCommRemoteReceivingFile, name.c_str());
                m_RemoteReceivePath = FolderPath(ReceiveFileDirectory, name);
            } else {
                OnPortEvent(kCommRemoteReceiveNameMissing, name.c_str());
            }
        } else {
            OnPortEvent(kCommUnknownRemoteCommand, line.c_str());
        }
    }
}

void CMachine::RemoteSendRequest(const std::string& name) {
    const std::string path = FolderPath(SendFileDirectory, name);
    // The CNC needs a moment to get ready; a cancel of the receive ends the wait.
    if (m_Port.WaitForReceiveStop(RemoteSendDelay))
        return;
    SendFile(path, false);
}

bool CMachine::StartRemoteReceiveFile() {
    OnPortEvent(kCommSwitchingToRead, nullptr);
    if (m_RemoteReceivePath.empty()) {
        std::string folder = FolderPath(ReceiveFileDirectory, "");
        GetNextNumberedFileName(folder, "DNC", "", m_RemoteReceivePath, 0);
    }
    if (!m_RemoteReceiveFile.Create(m_RemoteReceivePath)) {
        OnPortEvent(kCommOpenFileFailed, m_RemoteReceivePath.c_str());
        return false;
    }
    {
        std::lock_guard lock(m_RemoteLock);
        m_RemoteState |= kRemoteReceiving;
    }
    OnPortEvent(kCommRemoteReadInitiated, nullptr);
    return true;
}

void CMachine::CloseRemoteReceiveFile(bool complete) {
    if (!m_RemoteReceiveFile.IsOpen())
        return;
    const std::string target = m_RemoteReceiveFile.TargetPath();
    if (complete) {
        if (m_RemoteReceiveFile.Commit())
            return;
        // The flush or the rename failed.
        const std::string text = target + ": " + std::strerror(errno);
        OnPortEvent(kCommWriteFileFailed, text.c_str());
    }
    m_RemoteReceiveFile.Abandon();
    // The old program stays; what arrived is named with what its file really holds.
    if (!m_RemoteReceiveFile.KeptPath().empty())
        OnPortEvent(kCommClosingFile, m_RemoteReceiveFile.KeptText().c_str());
}

void CMachine::WriteRemoteReceiveFile(const void* data, size_t count) {
    if (m_RemoteReceiveFile.Write(data, count))
        return;
    // A program with a gap never replaces the old one: the receive of this program ends as failed.
    const std::string text = m_RemoteReceiveFile.TargetPath() + ": " + std::strerror(m_RemoteReceiveFile.WriteError());
    OnPortEvent(kCommWriteFileFailed, text.c_str());
    CloseRemoteReceiveFile(false);
}
