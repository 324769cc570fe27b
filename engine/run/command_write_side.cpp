// The write side of a run: feeds the send half of the protocol chain. Takes the names to send
// (send list, run parameters of a triggered run, or what a serving protocol asks for), sends each
// file as PROTMSG_WRITEFILESTART, PROTMSG_WRITE messages of at most 2048 bytes and
// PROTMSG_WRITEFILEDONE, and acts on the code the protocol writes back.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "celltree/schedule_node.h"
#include "engine/files/transfer_file.h"
#include "engine/run/command_run.h"
#include "engine/run/run_text.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "platform/result_codes.h"

namespace {

constexpr uint32_t kStrWriteThreadStarted = 20120;
constexpr uint32_t kStrWriteThreadCompleted = 20016;
constexpr uint32_t kStrUnableToOpenFile = 20118;
constexpr uint32_t kStrWriteFileCancelled = 20124;
constexpr uint32_t kStrCompletedSending = 20138;
constexpr uint32_t kStrCancelledSending = 20140;
constexpr int kCommStatusNoMoreFiles = 1032;
constexpr int kCommStatusSendingFile = 11053;

}  // namespace

int CCommandRun::WriteThread(const ThreadContext& context) {
    CProtocolHeaderNode& command = *m_Command;
    command.SetActivity(CommandActivityKind::SendSide, true);
    m_BytesSent.store(0);
    int result = 0;
    try {
        LogString(kStrWriteThreadStarted, {Prefix()});
        UpdateDisplayState();
        if ((GetTransferFlags() & kTransferSend) != 0)
            ClearTransferFlagBits(kTransferWriteServing);
        else
            SetTransferFlagBits(kTransferWriteServing);
        result = SendLoop(context);
        if (context.IsForcedOut())
            return result;  // the forced end switched the side off
        ClearTransferFlagBits(kTransferWriteServing);
        LogString(kStrWriteThreadCompleted, {Prefix()});
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
        if (context.IsForcedOut())
            return result;
    }
    command.SetActivity(CommandActivityKind::SendSide, false);
    return result;
}

namespace {

// One file of the send loop: its descriptor and what happens to it at its end.
struct SendFile {
    static constexpr size_t kReadAhead = 64 * 1024;
    int fd = -1;
    bool deleteAfter = false;
    std::string deletePath;
    // Read ahead of the 2048-byte pieces; only this window of the file is held.
    std::vector<unsigned char> buffer;
    size_t begin = 0;
    size_t end = 0;
    bool IsOpen() const { return fd >= 0; }
    void Close() {
        CloseTransferFile(fd);
        fd = -1;
        begin = end = 0;
    }
    // Up to size bytes of the file; 0 at its end, -1 with errno on a read error.
    ssize_t Read(unsigned char* out, size_t size) {
        if (begin == end) {
            if (buffer.size() != kReadAhead)
                buffer.resize(kReadAhead);
            ssize_t n;
            do {
                n = ::read(fd, buffer.data(), buffer.size());
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            begin = 0;
            end = static_cast<size_t>(n);
        }
        const size_t n = std::min(size, end - begin);
        std::memcpy(out, buffer.data() + begin, n);
        begin += n;
        return static_cast<ssize_t>(n);
    }
};

}  // namespace

int CCommandRun::SendLoop(const ThreadContext& context) {
    CProtocolHeaderNode& command = *m_Command;
    ProtocolMessage message;
    auto send = [&command, &message]() {
        try {
            return command.SendWrite(&message);
        } catch (const PluginCallAbandoned&) {
            throw;
        } catch (...) {
            return 1;
        }
    };
    auto stopped = [&] { return context.ownStop.IsSet() || m_StopEvent.IsSet(); };
    auto finish = [&] {
        FinishTransferSide(false);
        return 0;
    };
    const bool triggered = (GetTransferFlags() & kTransferTriggered) != 0;

    // Opening.
    if ((GetTransferFlags() & kTransferWriteServing) != 0 && !triggered) {
        InitMessage(&message, PROTMSG_WRITENEEDED);
        if (const int r = send(); r != 0) {
            NotifyMachine(r, true);
            return finish();
        }
        if (message.Code == PROTMSG_THREADCOMPLETE)
            return finish();
    }
    InitMessage(&message, PROTMSG_WRITESTART);
    if (const int r = send(); r != 0) {
        NotifyMachine(r, true);
        return finish();
    }
    if (message.Code == PROTMSG_CANCEL) {
        SetRunFlagBits(kRunWriteCancelled);
        return finish();
    }

    // The machine's schedule (its answer is not used here) and the name it knows this command by.
    CCellNodeBase* scheduleFound = nullptr;
    command.HasScheduledFile(&scheduleFound);
    const NodeHandle scheduleHandle = NodeHandle::Of(scheduleFound);
    const std::string scheduleCommand = command.GetName();
    auto schedule = [&scheduleHandle] { return dynamic_cast<CScheduleNode*>(scheduleHandle.Resolve()); };
    int scheduleCount = 0;
    auto countScheduledCopy = [&] {
        if (CScheduleNode* node = schedule(); node != nullptr && !triggered)
            node->TakeFileForCommand(scheduleCommand);
    };

    SendFile file;
    std::string name;
    bool done = false;
    bool lastCutShort = false;
    auto completedLine = [&] {
        LogLine(FormatPrintf(CResourceStringCache::GetInstance().GetString(kStrCompletedSending),
                             {Prefix(), std::to_string(m_BytesSent.load()), name}));
    };
    auto cancelledLine = [&] {
        LogLine(FormatPrintf(CResourceStringCache::GetInstance().GetString(kStrCancelledSending),
                             {Prefix(), std::to_string(m_BytesSent.load()), name}));
    };

    while (!done && !stopped()) {
        const uint32_t flags1 = RunSettings().stored.Flags1;
        const bool clientCommand = (flags1 & kFlags1ClientCommand) != 0;
        name.clear();
        if (triggered) {
            auto shared = command.GetShared();
            std::lock_guard<std::recursive_mutex> lock(shared->runParameterLock);
            if (shared->runParameters.size() >= 2) {
                name = shared->runParameters.back();
                shared->runParameters.pop_back();
            }
        } else {
            try {
                WaitForFileSearch();
                auto shared = command.GetShared();
                std::lock_guard<std::recursive_mutex> lock(shared->sendListLock);
                if (!shared->sendList.empty()) {
                    name = shared->sendList.front();
                    shared->sendList.pop_front();
                    command.m_SendingFromList = 1;
                } else {
                    command.m_SendingFromList = 0;
                    if (CScheduleNode* node = schedule()) {
                        if (scheduleCount == 0) {
                            name = node->FindFileForCommand(scheduleCommand);
                            scheduleCount = 1;
                        } else {
                            name = node->GetScheduledFileForCommand(scheduleCommand);
                            scheduleCount = name.empty() ? 0 : scheduleCount + 1;
                        }
                    }
                }
            } catch (const PluginCallAbandoned&) {
                throw;
            } catch (...) {
            }
        }
        if (context.IsForcedOut())
            return 0;
        file.deleteAfter = false;
        file.deletePath.clear();
        bool fileEnd = true;
        bool firstData = true;
        // The open file was read to its end; a file left before is reported cut short.
        bool fileComplete = false;

        if (name.empty()) {
            command.m_SendingFromList = 0;
            if (command.m_SearchNeeded.load() || command.m_RequestedFileNotFound.load())
                NotifyMachineText(2, command.m_RequestedFile, true);
            if ((GetTransferFlags() & kTransferSend) != 0) {
                command.LogCommStatus(kCommStatusNoMoreFiles, nullptr);
                break;
            }
            fileEnd = false;  // the protocol is offered empty messages
        } else {
            LoadMachineDelay();
            if (const uint32_t delay = m_Delay.load(); delay != 0) {
                platform::WaitAny({&m_StopEvent, &context.ownStop}, delay);
                m_Delay.store(0);
            }
            if (!triggered) {
                uint32_t length = static_cast<uint32_t>(name.size());
                const int position = ParseReceiveNameMarker(name.data(), &length);
                name.resize(length);
                const std::string cleanName = name;
                m_BytesSent.store(0);
                uint32_t error = 0;  // why the open failed, taken where it failed
                uint32_t r = command.OpenSearchFile(&name, &file.fd, position, &error);
                if (file.IsOpen()) {
                    std::string copy = name;
                    if (command.BackupFile(copy)) {
                        file.Close();
                        name = copy;
                        file.deleteAfter = true;
                        file.deletePath = name;
                        r = command.OpenSearchFile(&name, &file.fd, position, &error);
                    }
                }
                if (!file.IsOpen()) {
                    NotifyMachineText(static_cast<int>(r), cleanName, true);
                    const std::string what =
                        error != 0 ? cleanName + " (" + GetSystemErrorText(error) + ")" : cleanName;
                    LogString(kStrUnableToOpenFile, {Prefix(), what});
                    if (!clientCommand)
                        continue;
                    name = cleanName;
                }
                if ((GetTransferFlags() & kTransferWriteServing) != 0) {
                    SetTransferFlagBits(kTransferSend);
                    UpdateDisplayState();
                }
            }
            if (theGlobal.IsInUnzipFolder(name.c_str())) {
                file.deleteAfter = true;
                file.deletePath = name;
            }
            command.LogCommStatus(kCommStatusSendingFile, name.c_str());

            InitMessage(&message, PROTMSG_WRITEFILESTART);
            SetMessageText(&message, name);
            OnTransferMessage(&message);
            const int r = send();
            if (context.IsForcedOut()) {
                file.Close();
                return 0;
            }
            if (r != 0) {
                NotifyMachineText(r, name, true);
                if (file.IsOpen()) {
                    file.Close();
                    cancelledLine();
                }
                break;
            }
            if (message.Code == PROTMSG_CANCEL) {
                SetRunFlagBits(kRunWriteCancelled);
                if (file.IsOpen()) {
                    file.Close();
                    cancelledLine();
                }
                break;
            }
            fileEnd = true;
            if (!triggered && !file.IsOpen() && message.Code == PROTMSG_WRITEFILESTART) {
                // The protocol named the file itself: an outside name, kept inside the command's folders
                // (a relative name is a file of the command's folder, never of the current folder).
                if (ClampedDataLength(&message) > 0)
                    name = MessageText(&message);
                const std::string path =
                    name.empty() ? std::string()
                                 : command.ResolveTransferPath(name, kFileAccessRead, false, NameOrigin::Outside);
                if (!path.empty()) {
                    name = path;
                    command.MarkOutsideName(path);
                    command.OpenSearchFile(&name, &file.fd, 0);
                    if (file.IsOpen()) {
                        command.LogCommStatus(kCommStatusSendingFile, name.c_str());
                        std::string copy = name;
                        if (command.BackupFile(copy) || theGlobal.IsInUnzipFolder(name.c_str())) {
                            file.deleteAfter = true;
                            file.deletePath = copy;
                        }
                    }
                }
            }
        }
        command.m_SearchNeeded.store(false);
        command.m_RequestedFileNotFound.store(false);

        // Data steps.
        for (;;) {
            if (stopped())
                break;
            InitMessage(&message, PROTMSG_WRITE);
            if (triggered) {
                auto shared = command.GetShared();
                std::lock_guard<std::recursive_mutex> lock(shared->runParameterLock);
                if (!shared->runParameters.empty()) {
                    SetMessageText(&message, shared->runParameters.front());
                    shared->runParameters.pop_front();
                }
            } else if (file.IsOpen()) {
                const ssize_t n = file.Read(message.Data, PROTOCOL_MESSAGE_DATA_SIZE);
                if (n < 0) {
                    const uint32_t error = platform::ResultCodeFromErrno(errno);
                    NotifyMachineText(static_cast<int>(error), name, true);
                    command.LogLowLevelError(error);
                    break;
                }
                message.DataLength = static_cast<uint32_t>(n);
                m_BytesSent.fetch_add(static_cast<uint32_t>(n));
                if (n == 0) {
                    fileComplete = true;
                    break;
                }
            } else if (!clientCommand && (GetTransferFlags() & kTransferSend) != 0 &&
                       (RunSettings().stored.Flags1 & kFlags1SendMachineErrors) == 0) {
                break;
            }
            if (!firstData)
                OnTransferMessage(&message);
            const int r = send();
            if (context.IsForcedOut()) {
                file.Close();
                return 0;
            }
            if (firstData) {
                OnTransferMessage(&message);
                firstData = false;
            }
            if (r != 0) {
                NotifyMachineText(r, name, true);
                done = true;
                break;
            }
            if (triggered) {
                done = true;
                break;
            }
            bool leave = true;
            switch (message.Code) {
            case PROTMSG_CANCEL:
                SetRunFlagBits(kRunWriteCancelled);
                done = true;
                break;
            case PROTMSG_CLOSE:
                SetRunFlagBits(kRunWriteClosed);
                done = true;
                break;
            case PROTMSG_THREADCOMPLETE:
                SetRunFlagBits(kRunWriteThreadComplete);
                done = true;
                fileEnd = false;
                break;
            case PROTMSG_FINALIZE:
                SetRunFlagBits(kRunWriteFinalized);
                done = true;
                fileEnd = false;
                break;
            case PROTMSG_WRITEFILECANCEL:
                LogString(kStrWriteFileCancelled);
                if ((GetTransferFlags() & kTransferWriteServing) == 0)
                    SetRunFlagBits(kRunWriteClosed);
                fileEnd = false;
                break;
            case PROTMSG_WRITEFILEDONE:
                countScheduledCopy();
                fileEnd = false;
                break;
            case PROTMSG_WRITEFILESTART:
                if (ClampedDataLength(&message) > 0) {
                    const std::string path =
                        command.ResolveTransferPath(MessageText(&message), kFileAccessRead, false, NameOrigin::Outside);
                    if (!path.empty())
                        command.AppendOutsideToSendList(path);
                }
                break;
            case PROTMSG_WRITE: leave = !file.IsOpen(); break;
            default: leave = false; break;
            }
            if (leave)
                break;
        }

        // File end. A file stopped before its end (a cancel, a pre-emption, a read error) ends as
        // cancelled: the protocol is told so and the log names the bytes that went.
        const bool cutShort = file.IsOpen() && !fileComplete;
        if (file.IsOpen()) {
            file.Close();
            if (cutShort)
                cancelledLine();
            else
                completedLine();
        }
        lastCutShort = cutShort;
        if (file.deleteAfter) {
            ::unlink(file.deletePath.c_str());
            file.deleteAfter = false;
        }
        if (fileEnd && !context.IsForcedOut()) {
            InitMessage(&message, cutShort ? PROTMSG_WRITEFILECANCEL : PROTMSG_WRITEFILEDONE);
            const int r = send();
            if (r == 0 && message.Code == PROTMSG_WRITE_NEXT) {
                // The next name the protocol asks for, resolved in the command's folder like any name it
                // sends.
                const std::string next = MessageText(&message);
                const std::string path =
                    next.empty() ? std::string()
                                 : command.ResolveTransferPath(next, kFileAccessRead, false, NameOrigin::Outside);
                if (!path.empty())
                    command.AppendOutsideToSendList(path);
            }
            OnTransferMessage(&message);
            if (r != 0) {
                NotifyMachineText(r, name, true);
                done = true;
            } else if (message.Code == PROTMSG_CANCEL) {
                SetRunFlagBits(kRunWriteCancelled);
                done = true;
            } else {
                countScheduledCopy();
            }
        }
        if (context.IsForcedOut())
            return 0;
        const uint32_t transfer = GetTransferFlags();
        if ((transfer & kTransferWriteServing) != 0 && (transfer & kTransferSend) != 0) {
            ClearTransferFlagBits(kTransferSend);
            UpdateDisplayState();
        }
    }

    // Closing.
    if (file.IsOpen()) {
        file.Close();
        completedLine();
    }
    if (context.IsForcedOut())
        return 0;
    InitMessage(&message, PROTMSG_WRITEDONE);
    if (const int r = send(); r != 0)
        NotifyMachine(r, true);
    ClearTransferFlagBits(kTransferTriggered);
    FinishTransferSide(false, lastCutShort ? name : std::string());
    // A file cut short keeps its place on the transfer display.
    if (!lastCutShort)
        NotifyFileDone(PROTMSG_WRITEFILEDONE);
    UpdateDisplayState();
    return 0;
}
