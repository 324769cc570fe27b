// The write side of a run: feeds the send half of the protocol chain. Takes the names to send
// (send list, run parameters of a triggered run, or what a serving protocol asks for), sends each
// file as PROTMSG_WRITEFILESTART, PROTMSG_WRITE messages of at most 2048 bytes and
// PROTMSG_WRITEFILEDONE, and acts on the code the protocol writes back.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "celltree/schedules/schedule_node.h"
#include "engine/files/transfer_file.h"
#include "engine/run/command_run.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "platform/result_codes.h"

namespace {

constexpr uint32_t kStrWriteThreadStarted = 20120;
constexpr uint32_t kStrWriteThreadCompleted = 20016;
constexpr uint32_t kStrWriteFileCancelled = 20124;
constexpr uint32_t kStrCompletedSending = 20138;
constexpr uint32_t kStrCancelledSending = 20140;
constexpr int kCommStatusNoMoreFiles = 1032;
constexpr int kCommStatusSendingFile = 11053;

}  // namespace

int CCommandRun::WriteThread(const ThreadContext& context) {
    IRunCommand& command = *m_Command;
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

// One call of SendLoop in its steps: the opening, then for every file its name, its start, its
// data and its end, then the closing. What the steps share lives here.
class CSendLoop {
public:
    CSendLoop(CCommandRun& run, const CCommandRun::ThreadContext& context)
        : m_Run(run),
          m_Context(context),
          m_Command(*run.m_Command),
          m_Triggered((run.GetTransferFlags() & kTransferTriggered) != 0) {}

    int Run();

private:
    // How a step leaves the file loop.
    enum class Step { Go, NextName, Leave, ForcedOut };

    int Send();
    bool Stopped() const { return m_Context.ownStop.IsSet() || m_Run.m_StopEvent.IsSet(); }
    int Finish() {
        m_Run.FinishTransferSide(false);
        return 0;
    }
    bool Open();
    void FindSchedule();
    CScheduleNode* Schedule() const { return dynamic_cast<CScheduleNode*>(m_ScheduleHandle.Resolve()); }
    // Counts a copy of the schedule's file once it was sent whole; other files count nothing.
    void CountScheduledCopy();
    void TakeName();
    void TakeNameFromListOrSchedule();
    Step StartFile();
    Step OpenNamedFile();
    Step AnnounceFile();
    void OpenFileNamedByProtocol();
    Step SendData();
    bool FillDataMessage();
    bool LeavesDataOnReply();
    bool EndFile();
    // True when the protocol took the file's end.
    bool SendFileEnd(bool cutShort);
    int Close();
    void LogSent(uint32_t stringId);
    std::string AfterSent() const;

    CCommandRun& m_Run;
    const CCommandRun::ThreadContext& m_Context;
    IRunCommand& m_Command;
    const bool m_Triggered;
    ProtocolMessage m_Message;

    // The machine's schedule (its answer is not used here) and the name it knows this command by.
    NodeHandle m_ScheduleHandle;
    std::string m_ScheduleCommand;
    int m_ScheduleCount = 0;

    SendFile m_File;
    std::string m_Name;
    // The current file's name as the send list held it (empty for other names): what a stop
    // keeps for the requeued run, never the backup copy sent in its place.
    std::string m_ListName;
    // The current file's path as the schedule handed it out (empty for other names).
    std::string m_SchedulePath;
    bool m_Done = false;
    bool m_LastCutShort = false;
    bool m_LastOpenFailed = false;  // the last named file never opened: nothing to show as sent
    int m_DataError = 0;            // the protocol's error result to a data piece of the current file
    uint32_t m_Unchanged = 0;       // answers in a row that left an offered empty PROTMSG_WRITE as it was
    // Of the current file.
    bool m_ClientCommand = false;
    bool m_FileEnd = true;
    bool m_FirstData = true;
    bool m_FileComplete = false;        // the open file was read to its end; one left before is cut short
    bool m_EndTakenByProtocol = false;  // the protocol ended the file itself (PROTMSG_WRITEFILEDONE)
};

int CCommandRun::SendLoop(const ThreadContext& context) { return CSendLoop(*this, context).Run(); }

int CSendLoop::Run() {
    if (!Open())
        return Finish();
    FindSchedule();
    while (!m_Done && !Stopped()) {
        TakeName();
        if (m_Context.IsForcedOut())
            return 0;
        const Step start = StartFile();
        if (start == Step::ForcedOut)
            return 0;
        if (start == Step::NextName)
            continue;
        if (start == Step::Leave)
            break;
        if (SendData() == Step::ForcedOut || !EndFile())
            return 0;
    }
    return Close();
}

int CSendLoop::Send() {
    try {
        return m_Command.SendWrite(&m_Message);
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
        return 1;
    }
}

std::string CSendLoop::AfterSent() const {
    return "after sending " + std::to_string(m_Run.m_BytesSent.load()) + " bytes from file " + m_Name;
}

void CSendLoop::LogSent(uint32_t stringId) {
    m_Run.LogLine(FormatPrintf(CResourceStringCache::GetInstance().GetString(stringId),
                               {m_Run.Prefix(), std::to_string(m_Run.m_BytesSent.load()), m_Name}));
}

// ---- Opening ---------------------------------------------------------------------------------------

bool CSendLoop::Open() {
    if ((m_Run.GetTransferFlags() & kTransferWriteServing) != 0 && !m_Triggered) {
        InitMessage(&m_Message, PROTMSG_WRITENEEDED);
        if (const int r = Send(); r != 0) {
            m_Run.LogProtocolError(r, "before sending");
            m_Run.NotifyMachine(r, true);
            return false;
        }
        if (m_Message.Code == PROTMSG_THREADCOMPLETE)
            return false;
    }
    InitMessage(&m_Message, PROTMSG_WRITESTART);
    if (const int r = Send(); r != 0) {
        m_Run.LogProtocolError(r, "at the start of sending");
        m_Run.NotifyMachine(r, true);
        return false;
    }
    if (m_Message.Code == PROTMSG_CANCEL) {
        m_Run.SetRunFlagBits(kRunWriteCancelled);
        return false;
    }
    return true;
}

void CSendLoop::FindSchedule() {
    CCellNodeBase* scheduleFound = nullptr;
    m_Command.HasScheduledFile(&scheduleFound);
    m_ScheduleHandle = NodeHandle::Of(scheduleFound);
    m_ScheduleCommand = m_Command.CommandNode().GetName();
}

void CSendLoop::CountScheduledCopy() {
    if (m_SchedulePath.empty() || m_Triggered || !m_FileComplete)
        return;
    if (CScheduleNode* node = Schedule())
        node->TakeFileForCommand(m_ScheduleCommand, m_SchedulePath);
    m_SchedulePath.clear();
}

// ---- The next name -----------------------------------------------------------------------------------

void CSendLoop::TakeName() {
    m_ClientCommand = (m_Run.RunSettings().stored.Flags1 & kFlags1ClientCommand) != 0;
    m_Name.clear();
    m_ListName.clear();
    m_SchedulePath.clear();
    if (m_Triggered) {
        auto shared = m_Command.GetShared();
        std::lock_guard<std::recursive_mutex> lock(shared->runParameterLock);
        if (shared->runParameters.size() >= 2) {
            m_Name = shared->runParameters.back();
            shared->runParameters.pop_back();
        }
        return;
    }
    try {
        m_Run.WaitForFileSearch();
        TakeNameFromListOrSchedule();
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
    }
}

void CSendLoop::TakeNameFromListOrSchedule() {
    auto shared = m_Command.GetShared();
    std::unique_lock<std::recursive_mutex> lock(shared->sendListLock);
    if (!shared->sendList.empty()) {
        m_Name = shared->sendList.front();
        m_ListName = m_Name;
        shared->sendList.pop_front();
        m_Command.SetSendingFromList(true);
        lock.unlock();
        // Its turn came: a stop from now on cuts it short, and its resume is told anew.
        m_Run.FileUnderWay(m_ListName);
        return;
    }
    m_Command.SetSendingFromList(false);
    if (CScheduleNode* node = Schedule()) {
        if (m_ScheduleCount == 0) {
            m_Name = node->FindFileForCommand(m_ScheduleCommand);
            m_ScheduleCount = 1;
        } else {
            m_Name = node->GetScheduledFileForCommand(m_ScheduleCommand);
            m_ScheduleCount = m_Name.empty() ? 0 : m_ScheduleCount + 1;
        }
        m_SchedulePath = m_Name;
    }
}

// ---- File start ----------------------------------------------------------------------------------------

CSendLoop::Step CSendLoop::StartFile() {
    m_File.deleteAfter = false;
    m_File.deletePath.clear();
    m_FileEnd = true;
    m_FirstData = true;
    m_FileComplete = false;
    m_EndTakenByProtocol = false;

    if (m_Name.empty()) {
        m_Command.SetSendingFromList(false);
        if (m_Command.IsRequestedFileMissing())
            m_Run.NotifyMachineText(2, m_Command.FileState().requestedFile, true);
        if ((m_Run.GetTransferFlags() & kTransferSend) != 0) {
            m_Command.LogCommStatus(kCommStatusNoMoreFiles, nullptr);
            return Step::Leave;
        }
        m_FileEnd = false;  // the protocol is offered empty messages
    } else {
        m_Run.LoadMachineDelay();
        if (const uint32_t delay = m_Run.m_Delay.load(); delay != 0) {
            platform::WaitAny({&m_Run.m_StopEvent, &m_Context.ownStop}, delay);
            m_Run.m_Delay.store(0);
        }
        if (!m_Triggered) {
            if (const Step opened = OpenNamedFile(); opened != Step::Go)
                return opened;
        }
        if (theGlobal.IsInUnzipFolder(m_Name.c_str())) {
            m_File.deleteAfter = true;
            m_File.deletePath = m_Name;
        }
        if (const Step announced = AnnounceFile(); announced != Step::Go)
            return announced;
    }
    m_Command.ClearRequestedFileMissing();
    return Step::Go;
}

// Opens the named file (through its backup copy when the command makes one).
CSendLoop::Step CSendLoop::OpenNamedFile() {
    uint32_t length = static_cast<uint32_t>(m_Name.size());
    const int position = ParseReceiveNameMarker(m_Name.data(), &length);
    m_Name.resize(length);
    const std::string cleanName = m_Name;
    m_Run.m_BytesSent.store(0);
    uint32_t error = 0;  // why the open failed, taken where it failed
    uint32_t r = m_Command.OpenSearchFile(&m_Name, &m_File.fd, position, &error);
    if (m_File.IsOpen()) {
        std::string copy = m_Name;
        if (m_Command.BackupFile(copy)) {
            m_File.Close();
            m_Name = copy;
            m_File.deleteAfter = true;
            m_File.deletePath = m_Name;
            r = m_Command.OpenSearchFile(&m_Name, &m_File.fd, position, &error);
        }
    }
    m_LastOpenFailed = !m_File.IsOpen();
    if (!m_File.IsOpen()) {
        m_Run.NotifyMachineText(static_cast<int>(r), cleanName, true);
        const std::string what = error != 0 ? cleanName + " (" + GetSystemErrorText(error) + ")" : cleanName;
        m_Run.LogString(CCommandRun::kStrUnableToOpenFile, {m_Run.Prefix(), what});
        if (!m_ClientCommand)
            return Step::NextName;
        m_Name = cleanName;
    }
    if ((m_Run.GetTransferFlags() & kTransferWriteServing) != 0) {
        m_Run.SetTransferFlagBits(kTransferSend);
        m_Run.UpdateDisplayState();
    }
    return Step::Go;
}

// PROTMSG_WRITEFILESTART with the name; the protocol may answer with a file of its own.
CSendLoop::Step CSendLoop::AnnounceFile() {
    m_Command.LogCommStatus(kCommStatusSendingFile, m_Name.c_str());
    m_Run.SetSideFile(false, m_Name);
    InitMessage(&m_Message, PROTMSG_WRITEFILESTART);
    SetMessageText(&m_Message, m_Name);
    m_Run.OnTransferMessage(&m_Message);
    const int r = Send();
    if (m_Context.IsForcedOut()) {
        m_File.Close();
        return Step::ForcedOut;
    }
    if (r != 0 || m_Message.Code == PROTMSG_CANCEL) {
        if (r != 0)
            m_Run.NotifyMachineText(r, m_Name, true);
        else
            m_Run.SetRunFlagBits(kRunWriteCancelled);
        if (m_File.IsOpen()) {
            m_File.Close();
            m_LastCutShort = true;  // a stop keeps it for the requeued run
            if (r != 0)
                m_Run.LogProtocolError(r, AfterSent());
            else
                LogSent(kStrCancelledSending);
        } else if (r != 0) {
            m_Run.LogProtocolError(r, "at the start of file " + m_Name);
        }
        return Step::Leave;
    }
    m_FileEnd = true;
    if (!m_Triggered && !m_File.IsOpen() && m_Message.Code == PROTMSG_WRITEFILESTART)
        OpenFileNamedByProtocol();
    return Step::Go;
}

// The protocol named the file itself: an outside name, kept inside the command's folders (a
// relative name is a file of the command's folder, never of the current folder).
void CSendLoop::OpenFileNamedByProtocol() {
    if (ClampedDataLength(&m_Message) > 0)
        m_Name = MessageText(&m_Message);
    const std::string path = m_Name.empty()
                                 ? std::string()
                                 : m_Command.ResolveTransferPath(m_Name, kFileAccessRead, false, NameOrigin::Outside);
    if (path.empty())
        return;
    m_Name = path;
    m_SchedulePath.clear();
    m_Command.MarkOutsideName(path);
    m_Command.OpenSearchFile(&m_Name, &m_File.fd, 0);
    if (!m_File.IsOpen())
        return;
    m_LastOpenFailed = false;
    m_Command.LogCommStatus(kCommStatusSendingFile, m_Name.c_str());
    std::string copy = m_Name;
    if (m_Command.BackupFile(copy) || theGlobal.IsInUnzipFolder(m_Name.c_str())) {
        m_File.deleteAfter = true;
        m_File.deletePath = copy;
    }
}

// ---- Data ------------------------------------------------------------------------------------------------

CSendLoop::Step CSendLoop::SendData() {
    while (!Stopped()) {
        InitMessage(&m_Message, PROTMSG_WRITE);
        if (!FillDataMessage())
            break;
        if (!m_FirstData)
            m_Run.OnTransferMessage(&m_Message);
        const int r = Send();
        if (m_Context.IsForcedOut()) {
            m_File.Close();
            return Step::ForcedOut;
        }
        if (m_FirstData) {
            m_Run.OnTransferMessage(&m_Message);
            m_FirstData = false;
        }
        if (r != 0) {
            m_DataError = r;
            m_Run.NotifyMachineText(r, m_Name, true);
            m_Done = true;
            break;
        }
        if (m_Triggered) {
            m_Done = true;
            break;
        }
        // An empty offer answered as it was: the protocol has nothing yet. Asked again after a pause.
        if (!m_File.IsOpen() && m_Message.Code == PROTMSG_WRITE && m_Message.DataLength == 0) {
            m_Run.PauseAfterUnchangedAnswer(++m_Unchanged, m_Context);
        } else {
            m_Unchanged = 0;
        }
        if (LeavesDataOnReply())
            break;
    }
    return Step::Go;
}

// The next piece: a run parameter, the file's next bytes, or an empty message. False when there
// is nothing more to send of this file.
bool CSendLoop::FillDataMessage() {
    if (m_Triggered) {
        auto shared = m_Command.GetShared();
        std::lock_guard<std::recursive_mutex> lock(shared->runParameterLock);
        if (!shared->runParameters.empty()) {
            SetMessageText(&m_Message, shared->runParameters.front());
            shared->runParameters.pop_front();
        }
        return true;
    }
    if (m_File.IsOpen()) {
        const ssize_t n = m_File.Read(m_Message.Data, PROTOCOL_MESSAGE_DATA_SIZE);
        if (n < 0) {
            const uint32_t error = platform::ResultCodeFromErrno(errno);
            m_Run.NotifyMachineText(static_cast<int>(error), m_Name, true);
            m_Command.LogLowLevelError(error);
            return false;
        }
        m_Message.DataLength = static_cast<uint32_t>(n);
        m_Run.m_BytesSent.fetch_add(static_cast<uint32_t>(n));
        if (n == 0)
            m_FileComplete = true;
        return n != 0;
    }
    return m_ClientCommand || (m_Run.GetTransferFlags() & kTransferSend) == 0 ||
           (m_Run.RunSettings().stored.Flags1 & kFlags1SendMachineErrors) != 0;
}

// Acts on the protocol's answer to a piece; true when the file's data end here.
bool CSendLoop::LeavesDataOnReply() {
    switch (m_Message.Code) {
    case PROTMSG_CANCEL:
        m_Run.SetRunFlagBits(kRunWriteCancelled);
        m_Done = true;
        return true;
    case PROTMSG_CLOSE:
        m_Run.SetRunFlagBits(kRunWriteClosed);
        m_Done = true;
        return true;
    case PROTMSG_THREADCOMPLETE:
        m_Run.SetRunFlagBits(kRunWriteThreadComplete);
        m_Done = true;
        m_FileEnd = false;
        return true;
    case PROTMSG_FINALIZE:
        m_Run.SetRunFlagBits(kRunWriteFinalized);
        m_Done = true;
        m_FileEnd = false;
        return true;
    case PROTMSG_WRITEFILECANCEL:
        m_Run.LogString(kStrWriteFileCancelled);
        if ((m_Run.GetTransferFlags() & kTransferWriteServing) == 0)
            m_Run.SetRunFlagBits(kRunWriteClosed);
        m_FileEnd = false;
        return true;
    case PROTMSG_WRITEFILEDONE:
        // The protocol ended the file itself: the machine has taken all of it that it wanted.
        m_FileComplete = m_File.IsOpen();
        m_EndTakenByProtocol = true;
        m_FileEnd = false;
        return true;
    case PROTMSG_WRITEFILESTART:
        if (ClampedDataLength(&m_Message) > 0) {
            const std::string path =
                m_Command.ResolveTransferPath(MessageText(&m_Message), kFileAccessRead, false, NameOrigin::Outside);
            if (!path.empty())
                m_Command.AppendOutsideToSendList(path);
        }
        return true;
    case PROTMSG_WRITE: return !m_File.IsOpen();
    default: return false;
    }
}

// ---- File end --------------------------------------------------------------------------------------------

// A file stopped before its end (a cancel, a pre-emption, a read error) ends as cancelled: the
// protocol is told so and the log names the bytes that went. A whole file is told as sent only
// once the protocol took its end; otherwise it is named as not sent. False when the side was
// forced out.
bool CSendLoop::EndFile() {
    const bool wasOpen = m_File.IsOpen();
    const bool cutShort = wasOpen && !m_FileComplete;
    const int dataError = std::exchange(m_DataError, 0);
    if (wasOpen) {
        m_File.Close();
        if (dataError != 0)
            m_Run.LogProtocolError(dataError, AfterSent());
        else if (cutShort)
            LogSent(kStrCancelledSending);
    } else if (dataError != 0) {
        m_Run.LogProtocolError(dataError, "while sending");
    }
    m_LastCutShort = cutShort;
    if (m_File.deleteAfter) {
        ::unlink(m_File.deletePath.c_str());
        m_File.deleteAfter = false;
    }
    std::string refused;  // why the protocol did not take the end of a whole file
    if (m_FileEnd && !m_Context.IsForcedOut())
        refused = SendFileEnd(cutShort) ? std::string() : "the protocol did not take the end of the file";
    else if (!m_EndTakenByProtocol)
        refused = "the protocol ended the run before the end of the file";
    if (m_Context.IsForcedOut())
        return false;
    m_Run.SetSideFile(false, std::string());
    if (wasOpen && !cutShort && dataError == 0) {
        if (refused.empty()) {
            LogSent(kStrCompletedSending);
            m_Run.FileTransferred();
            CountScheduledCopy();
        } else {
            m_Run.LogFileNotSent(m_Name, refused);
            m_LastCutShort = true;  // a stop keeps it for the requeued run
        }
    }
    const uint32_t transfer = m_Run.GetTransferFlags();
    if ((transfer & kTransferWriteServing) != 0 && (transfer & kTransferSend) != 0) {
        m_Run.ClearTransferFlagBits(kTransferSend);
        m_Run.UpdateDisplayState();
    }
    return true;
}

bool CSendLoop::SendFileEnd(bool cutShort) {
    InitMessage(&m_Message, cutShort ? PROTMSG_WRITEFILECANCEL : PROTMSG_WRITEFILEDONE);
    const int r = Send();
    if (r == 0 && m_Message.Code == PROTMSG_WRITE_NEXT) {
        // The next name the protocol asks for, resolved in the command's folder like any name it sends.
        const std::string next = MessageText(&m_Message);
        const std::string path = next.empty()
                                     ? std::string()
                                     : m_Command.ResolveTransferPath(next, kFileAccessRead, false, NameOrigin::Outside);
        if (!path.empty())
            m_Command.AppendOutsideToSendList(path);
    }
    m_Run.OnTransferMessage(&m_Message);
    if (r != 0) {
        m_Run.LogProtocolError(r, "at the end of file " + m_Name);
        m_Run.NotifyMachineText(r, m_Name, true);
        m_Done = true;
        return false;
    }
    if (m_Message.Code == PROTMSG_CANCEL) {
        m_Run.SetRunFlagBits(kRunWriteCancelled);
        m_Done = true;
        return false;
    }
    return true;
}

// ---- Closing ---------------------------------------------------------------------------------------------

int CSendLoop::Close() {
    if (m_File.IsOpen()) {
        m_File.Close();
        LogSent(kStrCancelledSending);  // its end never went to the protocol
    }
    if (m_Context.IsForcedOut())
        return 0;
    m_Run.SetSideFile(false, std::string());
    InitMessage(&m_Message, PROTMSG_WRITEDONE);
    if (const int r = Send(); r != 0) {
        m_Run.LogProtocolError(r, "at the end of sending");
        m_Run.NotifyMachine(r, true);
    }
    m_Run.ClearTransferFlagBits(kTransferTriggered);
    m_Run.FinishTransferSide(false, m_LastCutShort ? (m_ListName.empty() ? m_Name : m_ListName) : std::string());
    // A file cut short keeps its place on the transfer display; one never opened shows nothing sent.
    if (!m_LastCutShort && !m_LastOpenFailed)
        m_Run.NotifyFileDone(PROTMSG_WRITEFILEDONE);
    m_Run.UpdateDisplayState();
    return 0;
}
