// The read side of a run: drives the receive half of the protocol chain. Sends the opening
// requests, calls ProtocolRead on the first protocol again and again, names and writes the files
// the machine sends (inside the command's folders only, through a temporary file that replaces
// the destination when the file is complete), reports outcomes to the machine and closes the
// receive side.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "engine/run/command_run.h"
#include "engine/run/received_file.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "platform/result_codes.h"

namespace {

constexpr uint32_t kStrReadThreadStarted = 20119;
constexpr uint32_t kStrReadThreadCompleted = 20018;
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
    IRunCommand& command = *m_Command;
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
    IRunCommand& command = *m_Command;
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
        if (!file.Refusal().empty()) {
            LogLine(Prefix() + file.Refusal());
            return false;  // no retry changes whose link it is
        }
        if (!retryNetwork || attempt + 1 > 3)
            return false;
        LogLine(FormatPrintf("%sTiming loop for networks based on slow out of date technology.", {Prefix()}));
        if (m_StopEvent.Wait(m_NetworkRetryPauseMs) == platform::kWaitObject0)
            return false;
    }
}

bool CCommandRun::BackupExistingFile(const std::string& path) {
    const std::string& folder = RunSettings().stored.BackupDirectory;
    if (folder.empty() || !FileExists(path))
        return true;
    uint32_t size = 0;
    if (GetFileSizeByName(path, size) && size == 0)
        return true;
    std::string name;
    GetFileNameFromPath(path, name);
    if (!RunSettings().stored.BackupExtension.empty() && !EndsWithNoCase(name, RunSettings().stored.BackupExtension))
        name += RunSettings().stored.BackupExtension;
    const int maximum = RunSettings().stored.BackupNum == 0 ? 1 : static_cast<int>(RunSettings().stored.BackupNum);
    std::string target;
    // The oldest goes with the rest beyond the limit, and only once the new backup is there: a
    // failed copy leaves every backup.
    std::string oldest;
    errno = 0;
    if (!CreateDirectoryPath(folder)) {
        const int why = errno;
        LogString(kStrUnableToCreateBackup);
        m_Command->ReportFileError(kStrUnableToOpenFile, folder,
                                   why != 0 ? platform::ResultCodeFromErrno(why) : platform::kErrorPathNotFound);
        return false;
    }
    // A receive run again after its backup (killed in between) finds the program backed up already:
    // a second equal backup would push an older version out. Backups a kill left beyond the limit
    // still go.
    if (const std::string newest = NewestNumberedFile(folder, name, "");
        !newest.empty() && SameFileContents(path, newest)) {
        RemoveOldestNumberedFiles(folder, name, "", maximum);
        return true;
    }
    GetNextNumberedFileName(folder, name, "", target, maximum, &oldest);
    if (const uint32_t error = CopyToBackup(path, target); error != 0) {
        LogString(kStrUnableToMoveToBackup, {path});  // the file moved; the next line names the target
        m_Command->ReportFileError(kStrUnableToOpenFile, target, error);
        return false;
    }
    // Every backup beyond the limit, also those a process killed between copy and removal left.
    RemoveOldestNumberedFiles(folder, name, "", maximum);
    return true;
}

// ---- The read thread -----------------------------------------------------------------------------

int CCommandRun::ReadThread(const ThreadContext& context) {
    IRunCommand& command = *m_Command;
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

// One call of ReceiveLoop in its steps: the opening, the reads with one step per message the
// protocol answers with, and the closing. What the steps share lives here.
class CReceiveLoop {
public:
    CReceiveLoop(CCommandRun& run, const CCommandRun::ThreadContext& context)
        : m_Run(run), m_Context(context), m_Command(*run.m_Command), m_Shared(m_Command.GetShared()) {}

    int Run();

private:
    int Read();
    std::string TakeQueuedName();
    bool Serving() const { return (m_Run.GetTransferFlags() & kTransferReadServing) != 0; }
    bool Open();
    bool LeavesOnMessage();
    bool OnReadFileCancel();
    void OnData();
    void OnFileStart();
    bool OnFileDone();
    int NotifyFileDoneToMachine();
    bool Close();
    void EndFileAtClose(int r);
    void ReceivedLine(uint32_t id, const std::string& name);
    void KeepData(const std::string& name, const char* why);
    bool CommitFile();
    // No end will come for the open file (the connection ended, or the next file began).
    void KeepIncomplete(const std::string& name) { KeepData(name, "ended before it was complete"); }
    // Cancelled: the previous file stays and the data are dropped.
    void DropFile() {
        m_File.Discard();
        ReceivedLine(kStrCancelledReceiving, m_ReceiveName);
    }

    CCommandRun& m_Run;
    const CCommandRun::ThreadContext& m_Context;
    IRunCommand& m_Command;
    std::shared_ptr<CCommandSharedState> m_Shared;
    ProtocolMessage m_Message;

    bool m_Prepare = true;  // the next read starts from a fresh PROTMSG_READ
    bool m_Failure = false;
    bool m_FinalDone = true;
    bool m_Queued = false;
    bool m_CutShort = false;  // the loop ended on a cancel, a stop or a failure: an open file is dropped
    bool m_AnyFile = false;   // a file was opened: a side that received none shows nothing received
    bool m_Dropping = false;  // the announced file could not be written: its data are dropped
    uint32_t m_WrittenInRun = 0;
    std::string m_ReceiveName;
    std::string m_RequestedName;
    // The queued name this side asked for and has not received yet: a stop keeps it queued.
    std::string m_PendingName;
    CReceivedFile m_File;
};

int CCommandRun::ReceiveLoop(const ThreadContext& context) { return CReceiveLoop(*this, context).Run(); }

int CReceiveLoop::Run() {
    if (m_Run.RunSettings().triggered || !Open())
        return m_Run.FinishTransferSide(true, m_PendingName);
    m_ReceiveName = TakeQueuedName();
    m_RequestedName = m_ReceiveName;
    if (!m_ReceiveName.empty()) {
        m_PendingName = m_ReceiveName;
        InitMessage(&m_Message, PROTMSG_READFILESTART);
        SetMessageText(&m_Message, m_ReceiveName);
        m_Prepare = false;
    }
    for (;;) {
        if (m_Context.ownStop.IsSet() || m_Run.m_StopEvent.IsSet()) {
            m_CutShort = true;
            break;
        }
        if (m_Prepare)
            InitMessage(&m_Message, PROTMSG_READ);
        m_Prepare = true;
        const int r = Read();
        if (m_Context.IsForcedOut())
            return 0;  // abandoned: the file is discarded with m_File
        m_Run.OnReceiveMessage(&m_Message);
        if (r != 0) {
            m_Run.LogProtocolError(
                r, m_ReceiveName.empty() ? std::string("while receiving") : "while receiving file " + m_ReceiveName);
            m_Run.NotifyMachineText(r, m_ReceiveName, true);
            m_Failure = true;
            m_CutShort = true;
            break;
        }
        if (LeavesOnMessage())
            break;
    }
    Close();
    return 0;
}

int CReceiveLoop::Read() {
    try {
        return m_Command.SendRead(&m_Message);
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
        return 1;
    }
}

std::string CReceiveLoop::TakeQueuedName() {
    std::string name;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Shared->receiveQueueLock);
        if (m_Shared->receiveNames.empty())
            return name;
        name = m_Shared->receiveNames.front();
        m_Shared->receiveNames.pop_front();
    }
    m_Run.FileUnderWay(name);
    return name;
}

// ---- Opening ---------------------------------------------------------------------------------------

// False when the side ends before its first read.
bool CReceiveLoop::Open() {
    if (m_Run.QueriesServerFileName()) {
        InitMessage(&m_Message, PROTMSG_READNEEDED);
        std::string name;
        if ((m_Run.GetTransferFlags() & kTransferReceive) != 0)
            name = TakeQueuedName();
        m_PendingName = name;
        if (name.empty())
            name = "*SERVER* \"" + m_Run.RunSettings().stored.StartupDirectory + "\"";
        SetMessageText(&m_Message, name);
        Read();
    } else if (Serving()) {
        InitMessage(&m_Message, PROTMSG_READNEEDED);
        if (const int r = Read(); r != 0) {
            m_Run.LogProtocolError(r, "before receiving");
            m_Run.NotifyMachine(r, true);
            return false;
        }
        if (m_Message.Code == PROTMSG_THREADCOMPLETE)
            return false;
    }
    InitMessage(&m_Message, PROTMSG_READSTART);
    if (const int r = Read(); r != 0) {
        m_Run.LogProtocolError(r, "at the start of receiving");
        m_Run.NotifyMachine(r, true);
        return false;
    }
    if (m_Message.Code == PROTMSG_CANCEL) {
        m_Run.SetRunFlagBits(kRunReadCancelled);
        return false;
    }
    return true;
}

// ---- Messages --------------------------------------------------------------------------------------

// Acts on what the protocol answered; true when the loop ends.
bool CReceiveLoop::LeavesOnMessage() {
    switch (m_Message.Code) {
    case PROTMSG_CANCEL:
        m_Run.SetRunFlagBits(kRunReadCancelled);
        m_CutShort = true;
        return true;
    case PROTMSG_QUITANDCLOSE: return true;
    case PROTMSG_CLOSE: m_Run.SetRunFlagBits(kRunReadClosed); return true;
    case PROTMSG_THREADCOMPLETE:
        m_Run.SetRunFlagBits(kRunReadThreadComplete);
        m_FinalDone = false;
        return true;
    case PROTMSG_FINALIZE:
        m_Run.SetRunFlagBits(kRunReadFinalized);
        m_FinalDone = false;
        return true;
    case PROTMSG_READFILECANCEL: return OnReadFileCancel();
    case PROTMSG_READ: OnData(); return false;
    case PROTMSG_READFILESTART: OnFileStart(); return false;
    case PROTMSG_READFILEDONE: return OnFileDone();
    case PROTMSG_COMMAND_BLOCK:
        if (m_Run.ProcessRemoteCommands(m_Message.Data, ClampedDataLength(&m_Message), m_Message.Param) == 0) {
            if (m_Run.NotifyMachine(kReceiveCommandNotFound, false) != 0)
                m_Run.RestartCommand();
        }
        return false;
    case PROTMSG_SEND_MESSAGE: {
        std::string text;
        EscapeControlBytes(m_Message.Data, ClampedDataLength(&m_Message), text, false);
        if (m_Run.NotifyMachineText(m_Message.Param, text, false) != 0)
            m_Run.RestartCommand();
        return false;
    }
    default: return false;
    }
}

bool CReceiveLoop::OnReadFileCancel() {
    m_Run.LogString(kStrReadFileCancelled, {m_Run.Prefix()});
    if (m_File.IsOpen())
        DropFile();  // the previous file of that name stays as it was
    m_Dropping = false;
    if (Serving()) {
        m_Run.ClearTransferFlagBits(kTransferReceive);
        m_Run.UpdateDisplayState();
        return false;
    }
    m_CutShort = true;
    return true;
}

void CReceiveLoop::OnData() {
    const uint32_t length = ClampedDataLength(&m_Message);
    if (!m_File.IsOpen() || length == 0)
        return;
    m_Run.m_BytesReceived.fetch_add(length);
    uint32_t error = 0;
    const bool gapBefore = m_File.HasWriteError();
    if (m_File.Write(m_Message.Data, length, error))
        m_WrittenInRun += length;
    else if (!gapBefore)  // the file's first gap is told; nothing is written after it
        m_Run.LogLine(FormatPrintf("Write File Error %d", {std::to_string(error)}));
}

void CReceiveLoop::OnFileStart() {
    int position = 0;
    uint32_t length = ClampedDataLength(&m_Message);
    const std::string previousName = m_ReceiveName;
    if (length > 0) {
        position = ParseReceiveNameMarker(reinterpret_cast<char*>(m_Message.Data), &length);
        m_Message.DataLength = length;
        m_ReceiveName = MessageText(&m_Message);
    }
    // A file still open never got its end: the next one begins, so it is incomplete.
    if (m_File.IsOpen()) {
        KeepIncomplete(previousName);
        m_Run.NotifyMachineText(kReceiveFailed, previousName, false);
    }
    const bool ours = !m_RequestedName.empty() && m_ReceiveName == m_RequestedName;
    const std::string path = m_Run.ResolveReceiveFileName(m_ReceiveName, ours);
    if (!path.empty() && !IsAskSenderName(path))
        DeleteFileIfEmpty(path);
    m_ReceiveName = path.empty() ? m_ReceiveName : path;
    m_Dropping = path.empty();
    if (IsAskSenderName(path)) {
        m_Run.SetTransferFlagBits(kTransferReceive);
        m_Run.UpdateDisplayState();
    } else if (!path.empty()) {
        if (m_Run.CreateReceiveFile(m_File, path, true, position)) {
            m_AnyFile = true;
            m_Run.SetTransferFlagBits(kTransferReceive);
            m_Run.UpdateDisplayState();
        } else {
            m_Dropping = true;
        }
    }
}

// The file's end: placed and reported, then the next queued name, or the end of the side.
bool CReceiveLoop::OnFileDone() {
    if (NotifyFileDoneToMachine() != 0)
        m_Queued = true;
    m_Dropping = false;
    const std::string next = TakeQueuedName();
    m_PendingName = next;
    if (!next.empty()) {
        InitMessage(&m_Message, PROTMSG_READFILESTART);
        SetMessageText(&m_Message, next);
        m_RequestedName = next;
        m_Prepare = false;
    } else if (Serving()) {
        m_Run.ClearTransferFlagBits(kTransferReceive);
        m_Run.UpdateDisplayState();
        if (m_Queued && (m_Run.GetTransferFlags() & kTransferSend) == 0)
            m_Run.RestartCommand();
    } else if (ProtocolMessageGetInt32(&m_Message, 8) == PROTMSG_READSETDEVICETIMEOUTS) {
        m_Prepare = false;  // the reply goes back to the protocol unchanged
    } else {
        return true;
    }
    return false;
}

int CReceiveLoop::NotifyFileDoneToMachine() {
    if (m_File.IsOpen()) {
        const bool placed = CommitFile();
        return m_Run.NotifyMachineText(placed ? kReceiveConfirmed : kReceiveFailed, m_ReceiveName, false);
    }
    if (m_Dropping) {
        // Nothing of this file reached the disk: no confirmation for it.
        return m_Run.NotifyMachineText(kReceiveFailed, m_ReceiveName, false);
    }
    return m_Run.NotifyMachineText(
        kReceiveConfirmed, FormatPrintf("%s (%d bytes)", {m_ReceiveName, std::to_string(m_WrittenInRun)}), false);
}

// ---- Files -----------------------------------------------------------------------------------------

void CReceiveLoop::ReceivedLine(uint32_t id, const std::string& name) {
    m_Run.LogLine(FormatPrintf(CResourceStringCache::GetInstance().GetString(id),
                               {m_Run.Prefix(), std::to_string(m_Run.m_BytesReceived.load()), name}));
}

// Data that cannot take the place of the previous file are kept beside it, never lost.
void CReceiveLoop::KeepData(const std::string& name, const char* why) {
    std::string kept;
    uint64_t keptSize = 0;
    const std::string bytes = std::to_string(m_Run.m_BytesReceived.load());
    const uint32_t error = m_File.KeepAsIncomplete(kept, keptSize);
    if (error == 0) {
        // What the kept file really holds: after a failed write that is less than what arrived.
        m_Run.LogLine(FormatPrintf(
            "%sFile %s %s after %s bytes: the previous file is unchanged, the data are kept in %s (%s bytes)",
            {m_Run.Prefix(), name, why, bytes, kept, std::to_string(keptSize)}));
    } else {
        m_Command.ReportFileError(CCommandRun::kStrUnableToOpenFile, name + CReceivedFile::kIncompleteSuffix, error);
        m_Run.LogLine(FormatPrintf("%sFile %s %s after %s bytes: the previous file is unchanged, the data are lost",
                                   {m_Run.Prefix(), name, why, bytes}));
    }
}

// The file's end came: it takes the place of the previous file. False when it could not.
bool CReceiveLoop::CommitFile() {
    const std::string destination = m_File.Destination();
    const bool backup = (m_Run.RunSettings().stored.PathOptions & kPathOptionAppend) == 0;
    bool backedUp = true;
    // A program whose copy was asked for is never replaced without it.
    const uint32_t error = m_File.Commit([&] {
        backedUp = !backup || m_Run.BackupExistingFile(destination);
        return backedUp ? 0 : EIO;
    });
    if (error == 0) {
        ReceivedLine(kStrCompletedReceiving, m_ReceiveName);
        m_Run.FileTransferred();
        return true;
    }
    if (backedUp)
        m_Command.ReportFileError(CCommandRun::kStrUnableToOpenFile, destination, error);
    if (m_File.HasData())
        KeepData(m_ReceiveName, backedUp ? "could not replace the previous file"
                                         : "could not replace the previous file without its backup");
    return false;
}

// ---- Closing ---------------------------------------------------------------------------------------

// An open file is replaced only when the protocol confirms its end: a cancel or a stop drops it;
// a failure, or a connection that ended without the file's end, keeps what arrived beside the
// previous file. False when the side was forced out.
bool CReceiveLoop::Close() {
    if (m_Context.IsForcedOut())
        return false;
    const bool wasOpen = m_File.IsOpen();
    if (wasOpen && m_Failure) {
        if (m_Run.m_BytesReceived.load() > 0)
            KeepData(m_ReceiveName, "failed");
        else
            m_File.Discard();  // nothing arrived: nothing to keep
    } else if (wasOpen && m_CutShort) {
        // The user's cancel keeps what arrived, as a failure does; a run stopped for a request
        // that goes first fetches the file again, and a protocol's cancel abandons it.
        if (m_Run.m_UserCancelEvent.IsSet() && m_Run.m_BytesReceived.load() > 0)
            KeepData(m_ReceiveName, "was cancelled");
        else
            DropFile();
    }
    if (wasOpen && m_FinalDone) {
        InitMessage(&m_Message, PROTMSG_READFILEDONE);
        const int r = Read();
        if (m_Context.IsForcedOut())
            return false;
        m_Run.OnReceiveMessage(&m_Message);
        EndFileAtClose(r);
    } else if (wasOpen && !m_CutShort) {
        // The protocol ended its side (thread complete, finalised) in the middle of the file.
        KeepIncomplete(m_ReceiveName);
        m_Run.NotifyMachineText(kReceiveFailed, m_ReceiveName, false);
    }
    if (Serving()) {
        m_Run.ClearTransferFlagBits(kTransferReceive);
        m_Run.UpdateDisplayState();
    }
    InitMessage(&m_Message, PROTMSG_READDONE);
    if (const int r = Read(); r != 0) {
        m_Run.LogProtocolError(r, "at the end of receiving");
        m_Run.NotifyMachine(r, true);
    }
    m_Run.FinishTransferSide(true, m_CutShort ? m_PendingName : std::string());
    if (m_AnyFile)
        m_Run.NotifyFileDone(PROTMSG_READFILEDONE);
    m_Run.UpdateDisplayState();
    return true;
}

// The answer r to the closing PROTMSG_READFILEDONE of a file that was open.
void CReceiveLoop::EndFileAtClose(int r) {
    if (m_Failure) {
        m_Run.NotifyMachineText(kReceiveFailed, m_ReceiveName, false);
        if (m_WrittenInRun == 0)
            m_Run.LogString(kStrNothingReceived);
    } else if (r != 0) {
        m_Run.LogProtocolError(r, "at the end of file " + m_ReceiveName);
        if (m_File.IsOpen())
            KeepIncomplete(m_ReceiveName);
        m_Run.NotifyMachineText(r, m_ReceiveName, true);
    } else if (m_File.IsOpen()) {
        const bool placed = CommitFile();
        m_Run.NotifyMachineText(placed ? kReceiveConfirmed : kReceiveFailed, m_ReceiveName, false);
    } else {
        m_Run.NotifyMachineText(kReceiveFailed, m_ReceiveName, false);  // dropped above: nothing to confirm
    }
}
