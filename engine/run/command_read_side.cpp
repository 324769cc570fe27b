// The read side of a run: drives the receive half of the protocol chain. Sends the opening
// requests, calls ProtocolRead on the first protocol again and again, names and writes the files
// the machine sends (inside the command's folders only, through a temporary file that replaces
// the destination when the file is complete), reports outcomes to the machine and closes the
// receive side.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"
#include "engine/run/command_run.h"
#include "engine/run/received_file.h"
#include "engine/run/run_text.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "platform/result_codes.h"

namespace {

constexpr uint32_t kStrReadThreadStarted = 20119;
constexpr uint32_t kStrReadThreadCompleted = 20018;
constexpr uint32_t kStrUnableToOpenFile = 20118;
constexpr uint32_t kStrReadFileCancelled = 20128;
constexpr uint32_t kStrOpenedExisting = 20131;
constexpr uint32_t kStrCreatedFile = 20132;
constexpr uint32_t kStrTryingDefaultName = 20133;
constexpr uint32_t kStrNoFileForData = 20134;
constexpr uint32_t kStrCompletedReceiving = 20139;
constexpr uint32_t kStrCancelledReceiving = 20141;
constexpr uint32_t kStrUnableToOpenExisting = 20146;
constexpr uint32_t kStrNothingReceived = 20153;
constexpr uint32_t kStrUnableToCreateBackup = 347;
constexpr uint32_t kStrUnableToMoveToBackup = 348;
constexpr int kCommStatusWritingFile = 1053;
constexpr uint32_t kServerQueryObjectType = 74;
constexpr const char* kAskSenderPrefix = "*<?>*";
constexpr const char* kDefaultReceiveName = "DNC";

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    if (tail.size() > text.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])));
        const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(tail[i])));
        if (a != b)
            return false;
    }
    return true;
}

bool IsAskSenderName(const std::string& name) { return name.rfind(kAskSenderPrefix, 0) == 0; }

}  // namespace

// ---- Free helpers --------------------------------------------------------------------------------

int ParseReceiveNameMarker(char* data, uint32_t* length) {
    if (data == nullptr || length == nullptr)
        return 0;
    for (uint32_t i = 0; i < *length; ++i) {
        if (data[i] != '\x01')
            continue;
        int position = 0;
        if (i + 1 < *length) {
            if (data[i + 1] == 'a') {
                position = -1;
            } else if (data[i + 1] == 'r') {
                // The offset comes from the machine: a number too large for an offset stops at the largest.
                int64_t value = 0;
                for (uint32_t j = i + 2; j < *length && data[j] >= '0' && data[j] <= '9'; ++j)
                    value = std::min<int64_t>(value * 10 + (data[j] - '0'), INT_MAX);
                position = static_cast<int>(value);
            }
        }
        data[i] = '\0';
        *length = i;
        return position;
    }
    return 0;
}

void DeleteFileIfEmpty(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        ::unlink(path.c_str());
}

std::string MessageText(const ProtocolMessage* message) {
    const uint32_t limit = ClampedDataLength(message);
    const char* data = reinterpret_cast<const char*>(message->Data);
    uint32_t n = 0;
    while (n < limit && data[n] != '\0')
        ++n;
    return std::string(data, n);
}

void SetMessageText(ProtocolMessage* message, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), PROTOCOL_MESSAGE_DATA_SIZE);
    std::memcpy(message->Data, text.data(), n);
    message->DataLength = static_cast<uint32_t>(n);
}

// ---- Naming received files -----------------------------------------------------------------------

bool CCommandRun::QueriesServerFileName() {
    for (CProtocolInstance* instance : ChainInOrder()) {
        const CProtocolInfo* info = instance != nullptr ? instance->GetNodeInfo() : nullptr;
        if (info != nullptr && info->Signature[0] == kServerQueryObjectType) {
            LogLine("Protocol '" + info->Name + "' queries Filename from server");
            return true;
        }
    }
    return false;
}

std::string CCommandRun::ResolveReceiveFileName(const std::string& announced, bool requestedByUs) {
    CProtocolHeaderNode& command = *m_Command;
    const bool append = (RunSettings().stored.PathOptions & kPathOptionAppend) != 0;
    for (int round = 0; round < 2; ++round) {
        std::string name = round == 0 ? announced : std::string();
        bool builtInDefault = false;
        std::string path;
        if (name.empty()) {
            name = RunSettings().stored.StartupFile;
            if (name.empty()) {
                name = kDefaultReceiveName;
                builtInDefault = true;
            }
            if (append) {
                path = command.ResolveTransferPath(name, kFileAccessWrite, true);
            } else {
                std::string extension;
                if (!RunSettings().defaultExtensionList.empty()) {
                    extension = RunSettings().defaultExtensionList.front();
                    RemoveWildcards(extension);
                    if (EndsWithNoCase(name, extension))
                        extension.clear();
                }
                std::string folder = command.GetTransferFolder(name, kFileAccessWrite);
                GetNextNumberedFileName(folder, GetPathFileName(name), extension, path, -1);
            }
        } else if (IsAskSenderName(name)) {
            LogLine(FormatPrintf("%s: Protocol Receives Filename from sender", {Prefix()}));
            return name;
        } else {
            path = command.ResolveTransferPath(name, kFileAccessWrite, true,
                                               requestedByUs ? NameOrigin::Operator : NameOrigin::Outside);
            if (path.empty())
                return std::string();  // refused, with its reason logged
        }
        command.LogCommStatus(kCommStatusWritingFile, path.c_str());
        command.CheckPathAccess(path, kFileAccessWrite);
        m_BytesReceived.store(0);
        uint32_t error = 0;
        if (TestWriteFile(path, error) == 1) {
            LogString(kStrOpenedExisting, {Prefix(), path});
            return path;
        }
        // A missing file is the usual case of a new one: only another reason is worth a line.
        command.ReportFileError(kStrUnableToOpenExisting, path, error == platform::kErrorFileNotFound ? 0 : error);
        std::string folder;
        GetFolderFromPath(path, folder, false);
        if (!folder.empty())
            CreateDirectoryPath(folder);
        const int probe = TestWriteFile(path, error);
        if (probe == 1 || probe == 2) {
            LogString(kStrCreatedFile, {Prefix(), path});
            return path;
        }
        if (builtInDefault)
            break;  // not even the default name: nothing outside the folders is tried
        // A name that cannot be created (wildcards in it, a folder in the way...) falls back to the
        // default name, and says why.
        command.ReportFileError(kStrTryingDefaultName, path, error != 0 ? error : platform::kErrorAccessDenied);
    }
    // Neither the name nor the default name can be written: the data are dropped.
    LogString(kStrNoFileForData, {Prefix()});
    return std::string();
}

bool CCommandRun::CreateReceiveFile(CReceivedFile& file, const std::string& path, bool retryNetwork, int position) {
    CProtocolHeaderNode& command = *m_Command;
    const bool append = (RunSettings().stored.PathOptions & kPathOptionAppend) != 0;
    // Append on (or the 'a' marker) writes after the existing bytes; a new file otherwise.
    const int64_t start = position != 0 ? position : (append ? -1 : 0);
    for (int attempt = 0;; ++attempt) {
        command.CheckPathAccess(path, kFileAccessWrite);
        m_BytesReceived.store(0);
        const uint32_t error = file.Open(path, start);
        if (error == 0)
            return true;
        command.ReportFileError(kStrUnableToOpenFile, path, error);
        if (!retryNetwork || attempt + 1 > 3)
            return false;
        LogLine(FormatPrintf("%sTiming loop for networks based on slow out of date technology.", {Prefix()}));
        if (m_StopEvent.Wait(m_NetworkRetryPauseMs) == platform::kWaitObject0)
            return false;
    }
}

bool CCommandRun::BackupExistingFile(const std::string& path) {
    if (RunSettings().stored.BackupDirectory.empty() || !FileExists(path))
        return false;
    uint32_t size = 0;
    if (GetFileSizeByName(path, size) && size == 0)
        return false;
    std::string name;
    GetFileNameFromPath(path, name);
    if (!RunSettings().stored.BackupExtension.empty() && !EndsWithNoCase(name, RunSettings().stored.BackupExtension))
        name += RunSettings().stored.BackupExtension;
    const int maximum = RunSettings().stored.BackupNum == 0 ? 1 : static_cast<int>(RunSettings().stored.BackupNum);
    std::string target;
    GetNextNumberedFileName(RunSettings().stored.BackupDirectory, name, "", target, maximum);
    if (target.empty()) {
        LogString(kStrUnableToCreateBackup);
        return false;
    }
    if (LinkOrCopyFile(path, target) != 0) {
        LogString(kStrUnableToMoveToBackup, {target});
        return false;
    }
    return true;
}

// ---- The read thread -----------------------------------------------------------------------------

int CCommandRun::ReadThread(const ThreadContext& context) {
    CProtocolHeaderNode& command = *m_Command;
    command.SetActivity(CommandActivityKind::ReadSide, true);
    m_BytesReceived.store(0);
    int result = 0;
    try {
        LogString(kStrReadThreadStarted, {Prefix()});
        if ((GetTransferFlags() & kTransferReceive) != 0)
            ClearTransferFlagBits(kTransferReadServing);
        else
            SetTransferFlagBits(kTransferReadServing);
        result = ReceiveLoop(context);
        if (context.IsForcedOut())
            return result;
        ClearTransferFlagBits(kTransferReadServing);
        LogString(kStrReadThreadCompleted, {Prefix()});
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
        if (context.IsForcedOut())
            return result;
    }
    command.SetActivity(CommandActivityKind::ReadSide, false);
    return result;
}

int CCommandRun::ReceiveLoop(const ThreadContext& context) {
    CProtocolHeaderNode& command = *m_Command;
    auto shared = command.GetShared();
    ProtocolMessage message;
    auto read = [&command, &message]() {
        try {
            return command.SendRead(&message);
        } catch (const PluginCallAbandoned&) {
            throw;
        } catch (...) {
            return 1;
        }
    };
    auto takeQueuedName = [&shared]() {
        std::lock_guard<std::recursive_mutex> lock(shared->receiveQueueLock);
        std::string name;
        if (!shared->receiveNames.empty()) {
            name = shared->receiveNames.front();
            shared->receiveNames.pop_front();
        }
        return name;
    };
    auto serving = [this] { return (GetTransferFlags() & kTransferReadServing) != 0; };

    if ((GetTransferFlags() & kTransferTriggered) != 0)
        return FinishTransferSide(true);

    // Opening.
    if (QueriesServerFileName()) {
        InitMessage(&message, PROTMSG_READNEEDED);
        std::string name;
        if ((GetTransferFlags() & kTransferReceive) != 0)
            name = takeQueuedName();
        if (name.empty())
            name = "*SERVER* \"" + RunSettings().stored.StartupDirectory + "\"";
        SetMessageText(&message, name);
        read();
    } else if (serving()) {
        InitMessage(&message, PROTMSG_READNEEDED);
        if (const int r = read(); r != 0) {
            NotifyMachine(r, true);
            return FinishTransferSide(true);
        }
        if (message.Code == PROTMSG_THREADCOMPLETE)
            return FinishTransferSide(true);
    }
    InitMessage(&message, PROTMSG_READSTART);
    if (const int r = read(); r != 0) {
        NotifyMachine(r, true);
        return FinishTransferSide(true);
    }
    if (message.Code == PROTMSG_CANCEL) {
        SetRunFlagBits(kRunReadCancelled);
        return FinishTransferSide(true);
    }

    bool prepare = true;
    bool failure = false;
    bool finalDone = true;
    bool queued = false;
    bool cutShort = false;  // the loop ended on a cancel, a stop or a failure: an open file is dropped
    bool dropping = false;  // the announced file could not be written: its data are dropped
    uint32_t writtenInRun = 0;
    std::string receiveName = takeQueuedName();
    std::string requestedName = receiveName;
    CReceivedFile file;
    if (!receiveName.empty()) {
        InitMessage(&message, PROTMSG_READFILESTART);
        SetMessageText(&message, receiveName);
        prepare = false;
    }

    auto receivedLine = [&](uint32_t id, const std::string& name) {
        LogLine(FormatPrintf(CResourceStringCache::GetInstance().GetString(id),
                             {Prefix(), std::to_string(m_BytesReceived.load()), name}));
    };
    // Data that cannot take the place of the previous file are kept beside it, never lost.
    auto keepData = [&](const std::string& name, const char* why) {
        std::string kept;
        const std::string bytes = std::to_string(m_BytesReceived.load());
        const uint32_t error = file.KeepAsIncomplete(kept);
        if (error == 0) {
            LogLine(FormatPrintf("%sFile %s %s after %s bytes: the previous file is unchanged, the data are kept in %s",
                                 {Prefix(), name, why, bytes, kept}));
        } else {
            command.ReportFileError(kStrUnableToOpenFile, name + CReceivedFile::kIncompleteSuffix, error);
            LogLine(FormatPrintf("%sFile %s %s after %s bytes: the previous file is unchanged, the data are lost",
                                 {Prefix(), name, why, bytes}));
        }
    };
    // The file's end came: it takes the place of the previous file. False when it could not.
    auto commitFile = [&]() {
        const std::string destination = file.Destination();
        const bool backup = (RunSettings().stored.PathOptions & kPathOptionAppend) == 0;
        const uint32_t error = file.Commit([&] {
            if (backup)
                BackupExistingFile(destination);
        });
        if (error == 0) {
            receivedLine(kStrCompletedReceiving, receiveName);
            return true;
        }
        command.ReportFileError(kStrUnableToOpenFile, destination, error);
        if (file.HasData())
            keepData(receiveName, "could not replace the previous file");
        return false;
    };
    // No end will come for the open file (the connection ended, or the next file began).
    auto keepIncomplete = [&](const std::string& name) { keepData(name, "ended before it was complete"); };
    // Cancelled or failed: the previous file stays and the data are dropped.
    auto dropFile = [&]() {
        file.Discard();
        receivedLine(kStrCancelledReceiving, receiveName);
    };

    for (;;) {
        if (context.ownStop.IsSet() || m_StopEvent.IsSet()) {
            cutShort = true;
            break;
        }
        if (prepare)
            InitMessage(&message, PROTMSG_READ);
        prepare = true;
        const int r = read();
        if (context.IsForcedOut())
            return 0;  // abandoned: the file is discarded with `file`
        OnReceiveMessage(&message);
        if (r != 0) {
            NotifyMachineText(r, receiveName, true);
            failure = true;
            cutShort = true;
            break;
        }
        bool leave = false;
        switch (message.Code) {
        case PROTMSG_CANCEL:
            SetRunFlagBits(kRunReadCancelled);
            cutShort = true;
            leave = true;
            break;
        case PROTMSG_QUITANDCLOSE: leave = true; break;
        case PROTMSG_CLOSE:
            SetRunFlagBits(kRunReadClosed);
            leave = true;
            break;
        case PROTMSG_THREADCOMPLETE:
            SetRunFlagBits(kRunReadThreadComplete);
            finalDone = false;
            leave = true;
            break;
        case PROTMSG_FINALIZE:
            SetRunFlagBits(kRunReadFinalized);
            finalDone = false;
            leave = true;
            break;
        case PROTMSG_READFILECANCEL:
            LogString(kStrReadFileCancelled, {Prefix()});
            if (file.IsOpen())
                dropFile();  // the previous file of that name stays as it was
            dropping = false;
            if (serving()) {
                ClearTransferFlagBits(kTransferReceive);
                UpdateDisplayState();
            } else {
                cutShort = true;
                leave = true;
            }
            break;
        case PROTMSG_READ: {
            const uint32_t length = ClampedDataLength(&message);
            if (file.IsOpen() && length > 0) {
                m_BytesReceived.fetch_add(length);
                uint32_t error = 0;
                if (file.Write(message.Data, length, error))
                    writtenInRun += length;
                else
                    LogLine(FormatPrintf("Write File Error %d", {std::to_string(error)}));
            }
            break;
        }
        case PROTMSG_READFILESTART: {
            int position = 0;
            uint32_t length = ClampedDataLength(&message);
            const std::string previousName = receiveName;
            if (length > 0) {
                position = ParseReceiveNameMarker(reinterpret_cast<char*>(message.Data), &length);
                message.DataLength = length;
                receiveName = MessageText(&message);
            }
            // A file still open never got its end: the next one begins, so it is incomplete.
            if (file.IsOpen()) {
                keepIncomplete(previousName);
                NotifyMachineText(kReceiveFailed, previousName, false);
            }
            const bool ours = !requestedName.empty() && receiveName == requestedName;
            std::string path = ResolveReceiveFileName(receiveName, ours);
            if (!path.empty() && !IsAskSenderName(path))
                DeleteFileIfEmpty(path);
            receiveName = path.empty() ? receiveName : path;
            dropping = path.empty();
            if (IsAskSenderName(path)) {
                SetTransferFlagBits(kTransferReceive);
                UpdateDisplayState();
            } else if (!path.empty()) {
                if (CreateReceiveFile(file, path, true, position)) {
                    SetTransferFlagBits(kTransferReceive);
                    UpdateDisplayState();
                } else {
                    dropping = true;
                }
            }
            break;
        }
        case PROTMSG_READFILEDONE: {
            int answer;
            if (file.IsOpen()) {
                const bool placed = commitFile();
                answer = NotifyMachineText(placed ? kReceiveConfirmed : kReceiveFailed, receiveName, false);
            } else if (dropping) {
                // Nothing of this file reached the disk: no confirmation for it.
                answer = NotifyMachineText(kReceiveFailed, receiveName, false);
            } else {
                answer = NotifyMachineText(kReceiveConfirmed,
                                           FormatPrintf("%s (%d bytes)", {receiveName, std::to_string(writtenInRun)}),
                                           false);
            }
            dropping = false;
            if (answer != 0)
                queued = true;
            const std::string next = takeQueuedName();
            if (!next.empty()) {
                InitMessage(&message, PROTMSG_READFILESTART);
                SetMessageText(&message, next);
                requestedName = next;
                prepare = false;
            } else if (serving()) {
                ClearTransferFlagBits(kTransferReceive);
                UpdateDisplayState();
                if (queued && (GetTransferFlags() & kTransferSend) == 0)
                    RestartCommand();
            } else if (ProtocolMessageGetInt32(&message, 8) == PROTMSG_READSETDEVICETIMEOUTS) {
                prepare = false;  // the reply goes back to the protocol unchanged
            } else {
                leave = true;
            }
            break;
        }
        case PROTMSG_COMMAND_BLOCK:
            if (ProcessRemoteCommands(message.Data, ClampedDataLength(&message), message.Param) == 0) {
                if (NotifyMachine(kReceiveCommandNotFound, false) != 0)
                    RestartCommand();
            }
            break;
        case PROTMSG_SEND_MESSAGE: {
            std::string text;
            EscapeControlBytes(message.Data, ClampedDataLength(&message), text, false);
            if (NotifyMachineText(message.Param, text, false) != 0)
                RestartCommand();
            break;
        }
        default: break;
        }
        if (leave)
            break;
    }

    // Closing. An open file is replaced only when the protocol confirms its end: a cancel, a stop
    // or a failure drops it; a connection that ended without the file's end keeps its data beside
    // the previous file.
    if (context.IsForcedOut())
        return 0;
    const bool wasOpen = file.IsOpen();
    if (wasOpen && cutShort)
        dropFile();
    if (wasOpen && finalDone) {
        InitMessage(&message, PROTMSG_READFILEDONE);
        const int r = read();
        if (context.IsForcedOut())
            return 0;
        OnReceiveMessage(&message);
        if (failure) {
            NotifyMachineText(kReceiveFailed, receiveName, false);
            if (writtenInRun == 0)
                LogString(kStrNothingReceived);
        } else if (r != 0) {
            if (file.IsOpen())
                keepIncomplete(receiveName);
            NotifyMachineText(r, receiveName, true);
        } else if (file.IsOpen()) {
            const bool placed = commitFile();
            NotifyMachineText(placed ? kReceiveConfirmed : kReceiveFailed, receiveName, false);
        } else {
            NotifyMachineText(kReceiveFailed, receiveName, false);  // dropped above: nothing to confirm
        }
    } else if (wasOpen && !cutShort) {
        // The protocol ended its side (thread complete, finalised) in the middle of the file.
        keepIncomplete(receiveName);
        NotifyMachineText(kReceiveFailed, receiveName, false);
    }
    if (serving()) {
        ClearTransferFlagBits(kTransferReceive);
        UpdateDisplayState();
    }
    InitMessage(&message, PROTMSG_READDONE);
    if (const int r = read(); r != 0)
        NotifyMachine(r, true);
    FinishTransferSide(true);
    NotifyFileDone(PROTMSG_READFILEDONE);
    UpdateDisplayState();
    return 0;
}
