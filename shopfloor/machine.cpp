// The shop-floor machine: operations, the port notifications that become transfer records, and
// the machine record.
#include "shopfloor/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "celltree/cell_node_base.h"
#include "foundation/path_utils.h"
#include "foundation/text_utils.h"
#include "platform/runtime_dir.h"
#include "platform/safe_file.h"
#include "shopfloor/comm_event_code.h"
#include "shopfloor/terminal_screen.h"

namespace {

// Terminal text a queued record holds before it is compacted.
constexpr size_t kCompactTerminalTextAt = 16384;

// Written ahead of the machine's fields. Serialize tests it when loading, so a new field needs a
// higher number and its own version test there.
constexpr uint32_t kMachineRecordVersion = 5;
}  // namespace

// ---- CFileOperation, CMachineCallbackDocument ------------------------------------------------

void CFileOperation::Unlock() {
    // Decided while the lock is still held, since another thread may change the count once it is
    // left. The mutex is a member, so it must be unlocked before the record deletes itself.
    const bool erase = m_References == 0 && m_DeleteWhenReleased;
    m_Lock.unlock();
    if (erase)
        delete this;
}

// Gives back one reference. The machine's own records start at 1 and go to 2 when posted, so this
// returns them to 1, which PostData reads as free for reuse.
void CFileOperation::Release() {
    Lock();
    DropRef();
    Unlock();
}

void CMachineCallbackDocument::OnReadStart(CMachine*, CFileOperation* record) { record->Release(); }
void CMachineCallbackDocument::OnReadData(CMachine*, CFileOperation* record) { record->Release(); }
void CMachineCallbackDocument::OnReadEnd(CMachine*, CFileOperation* record) { record->Release(); }
void CMachineCallbackDocument::OnWriteStart(CMachine*, CFileOperation* record) { record->Release(); }
void CMachineCallbackDocument::OnWriteData(CMachine*, CFileOperation* record) { record->Release(); }
void CMachineCallbackDocument::OnWriteEnd(CMachine*, CFileOperation* record) { record->Release(); }
void CMachineCallbackDocument::OnMachineEvent(CMachine*, int, const char*) {}

// ---- Construction ---------------------------------------------------------------------------

CMachine::CMachine() { Construct(); }

CMachine::CMachine(const std::string& name) : m_Name(name) { Construct(); }

void CMachine::Construct() {
    m_Port.SetCallback(this);
    for (CFileOperation* record : {&m_ReadStart, &m_ReadData, &m_ReadEnd, &m_WriteStart, &m_WriteData, &m_WriteEnd})
        record->m_Machine = this;
}

CMachine::~CMachine() {
    // Closed while the callback is set and the members still exist, so a notification raised
    // during closing still finds its records.
    m_Port.Close();
    m_Port.SetCallback(nullptr);
}

CFileOperation& CMachine::Record(FileOperationKind kind) {
    switch (kind) {
    case kOperationReadStart: return m_ReadStart;
    case kOperationReadData: return m_ReadData;
    case kOperationReadEnd: return m_ReadEnd;
    case kOperationWriteStart: return m_WriteStart;
    case kOperationWriteData: return m_WriteData;
    // Kinds for which the machine keeps no record, such as kOperationLogLine, end up here too.
    default: return m_WriteEnd;
    }
}

bool CMachine::IsRemoteMode() const {
    std::lock_guard lock(m_RemoteLock);
    return (m_RemoteState & kRemoteMode) != 0;
}

// A folder setting and a name: the folder (or the data folder when none is set) and the name.
std::string CMachine::FolderPath(const std::string& folder, const std::string& name) const {
    std::string path = folder;
    if (path.empty()) {
        // Only an absolute XDG_DATA_HOME counts; an unset, empty or relative one falls back to the
        // home folder, so the result does not depend on the working directory.
        const char* data = getenv("XDG_DATA_HOME");
        path = (data != nullptr && data[0] == '/') ? JoinPath(data, "zorvanta-dnc")
                                                   : JoinPath(platform::HomeFolder(), ".local/share/zorvanta-dnc");
        ::mkdir(path.c_str(), 0700);
    }
    // The name is appended as it is, so the separator must be in place by now. An empty name
    // yields the folder itself, as StartRemoteReceiveFile uses it.
    AddTrailingBackslash(path, false);
    return path + name;
}

// ---- Operations -----------------------------------------------------------------------------

bool CMachine::StartReceive(const std::string& path, bool show) {
    // Remote mode already occupies the port's receive, so a second one is refused and reported.
    if (IsRemoteMode()) {
        OnPortEvent(kCommReadInRemote, nullptr);
        return false;
    }
    // Set before the start, because data may arrive on the port's thread before StartReceive
    // returns.
    m_ShowReceived = show;
    if (!m_Port.StartReceive(path)) {
        OnPortEvent(kCommDeviceReadFailed, nullptr);
        return false;
    }
    OnPortEvent(kCommReadingFileName, path.c_str());
    return true;
}

void CMachine::CancelReceive() {
    // In remote mode the running receive belongs to that mode and is ended by RemoteStop, which
    // also clears its queue and file.
    if (!IsRemoteMode())
        m_Port.CancelReceive();
}

bool CMachine::SendFile(const std::string& path, bool show) {
    // Opened only to find out whether the file can be read, so a bad path is reported before
    // anything is queued. The port is given the path, not this descriptor.
    const int fd = platform::OpenNamedFileForReading(path.c_str());
    const bool readable = fd >= 0;
    if (fd >= 0)
        ::close(fd);
    if (!readable) {
        OnPortEvent(kCommOpenFileFailed, path.c_str());
        return false;
    }
    m_ShowSent = show;
    // The port tells of the queued file and again when it starts writing it; the machine names
    // the file it took.
    if (!m_Port.SendFile(path)) {
        OnPortEvent(kCommDeviceWriteFailed, nullptr);
        return false;
    }
    OnPortEvent(kCommWritingFileName, path.c_str());
    return true;
}

void CMachine::CancelSend() { m_Port.CancelSend(); }

// Stops the send, then remote mode, then a plain receive, and closes the port last. If RemoteStop
// could not end its receive, remote mode is still on and CancelReceive does nothing.
void CMachine::Cancel() {
    if (m_Port.IsSending())
        CancelSend();
    if (IsRemoteMode())
        RemoteStop();
    if (m_Port.IsReceiving())
        CancelReceive();
    m_Port.Close();
}

bool CMachine::RemoteStart() {
    if (IsRemoteMode())
        return true;
    // A plain receive in progress is not taken over: the caller has to end it first.
    if (m_Port.IsReceiving()) {
        OnPortEvent(kCommRemoteInRead, nullptr);
        return false;
    }
    // Remote mode is on before the first byte can arrive, so a request sent at once is not lost.
    {
        std::lock_guard lock(m_RemoteLock);
        m_RemoteState = kRemoteMode;
    }
    m_ShowReceived = true;
    // No path is given: in remote mode OnReadData queues the lines and writes the programs to the
    // machine's own file.
    if (!m_Port.StartReceive(std::string())) {
        std::lock_guard lock(m_RemoteLock);
        m_RemoteState = 0;
        OnPortEvent(kCommDeviceReadFailed, nullptr);
        return false;
    }
    OnPortEvent(kCommReadRemoteEntered, nullptr);
    return true;
}

void CMachine::RemoteStop() {
    if (!IsRemoteMode())
        return;
    // The receive has to end first, because OnReadData and OnReadIdle use the queue and the remote
    // file without a lock.
    m_Port.CancelReceive();
    if (m_Port.IsReceiving())
        return;  // the receive thread did not stop: it still owns the remote file
    CloseRemoteReceiveFile(false);
    m_ReceivedLines.Clear();
    {
        std::lock_guard lock(m_RemoteLock);
        m_RemoteState = 0;
    }
    // Forgets a name announced by an earlier request; otherwise the next session's first program
    // would be stored under it instead of a new numbered name.
    m_RemoteReceivePath.clear();
    OnPortEvent(kCommRemoteModeStopped, nullptr);
}

bool CMachine::OpenTerminal(bool show) {
    if (m_Port.IsOpen())
        return false;
    m_ShowReceived = show;
    // Showing needs a running receive, here one without a file; otherwise the port is just opened.
    if (show)
        return StartReceive(std::string(), show);
    return m_Port.Open();
}

bool CMachine::Startup() {
    // Remote mode takes precedence over the receive file, since both need the port's receive. The
    // send is independent of either choice.
    if (StartupFlags & kStartupRemoteMode) {
        RemoteStart();
    } else if (StartupFlags & kStartupReceiveFile) {
        StartReceive(FolderPath(ReceiveFileDirectory, StartupReceiveFile), true);
    }
    if (StartupFlags & kStartupSendFile)
        SendFile(FolderPath(SendFileDirectory, StartupSendFile), true);
    // Tells whether a send was configured, not whether it started; failures are reported as port
    // events.
    return (StartupFlags & kStartupSendFile) != 0;
}

// ---- Notifications --------------------------------------------------------------------------

void CMachine::PostRecord(CFileOperation& record, void (CMachineCallbackDocument::*post)(CMachine*, CFileOperation*)) {
    // Expects the record locked by the caller and leaves it unlocked. The added reference passes
    // to the document, which must release it; until then PostData merges new blocks into the
    // record.
    record.AddRef();
    record.Unlock();
    (m_Document->*post)(this, &record);
}

void CMachine::OnReadStart(const std::string& receiveFilePath) {
    if (m_Document == nullptr)
        return;
    m_ReadStart.Lock();
    // The record is reused for each receive, so the figures of the previous one are cleared.
    m_ReadStart.m_Position = m_ReadStart.m_Count = m_ReadStart.m_Total = m_ReadStart.m_Rate = 0;
    m_ReadStart.m_FileName = receiveFilePath;
    m_ReadStart.m_Kind = kOperationReadStart;
    PostRecord(m_ReadStart, &CMachineCallbackDocument::OnReadStart);
}

void CMachine::PostData(CFileOperation& record, int kind, uint32_t position, uint32_t count, uint32_t ms,
                        const uint8_t* data, bool show,
                        void (CMachineCallbackDocument::*post)(CMachine*, CFileOperation*)) {
    if (m_Document == nullptr)
        return;
    record.Lock();
    std::string text;
    if (show)
        CopyBufferToString(data, count, text);
    // A count of 1 means only the machine holds the record, so its contents can be replaced and
    // posted. A higher count means an earlier post has not been released yet.
    if (record.References() == 1) {
        record.m_Kind = kind;
        record.m_Position = position;
        record.m_Count = count;
        // Bytes per second: 480 bytes in 500 ms give 960. The product is 64-bit because count *
        // 1000 passes 32 bits from 4294968 bytes on; a time of 0 gives rate 0.
        record.m_Rate = ms == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(count) * 1000 / ms);
        record.m_Text = show ? text : std::string();
        PostRecord(record, post);
        return;
    }
    // Still waiting in the queue: the views will see both blocks in one record.
    record.m_Count += count;
    // Averages the new block's rate with the stored one: 1920 after 960 gives 1440. A block with
    // no measured time leaves the rate alone, and m_Position stays that of the first block.
    if (ms != 0)
        record.m_Rate = static_cast<uint32_t>((static_cast<uint64_t>(count) * 1000 / ms + record.m_Rate) / 2);
    if (show) {
        record.m_Text += text;
        // A fast line outruns the window: the text waiting is kept to what the terminal will show.
        if (record.m_Text.size() > kCompactTerminalTextAt)
            CTerminalScreen::CompactText(record.m_Text);
    }
    // Not posted again: the reference from the earlier post is still out, and its holder will find
    // the merged data.
    record.Unlock();
}

void CMachine::OnReadData(uint32_t position, uint32_t count, uint32_t milliseconds, const uint8_t* data) {
    PostData(m_ReadData, kOperationReadData, position, count, milliseconds, data, m_ShowReceived,
             &CMachineCallbackDocument::OnReadData);
    // One copy of the state decides where the whole block goes: to the open program file, to the
    // line queue, or nowhere further. The lock is not held during file writes and events.
    uint32_t state;
    {
        std::lock_guard lock(m_RemoteLock);
        state = m_RemoteState;
    }
    if (state & kRemoteReceiving) {
        // After a failed write the rest of the program is dropped until its end (the silence).
        if (m_RemoteReceiveFile.IsOpen())
            WriteRemoteReceiveFile(data, count);
        return;
    }
    if (!(state & kRemoteMode))
        return;
    // With a program length set the queue keeps every line until the program is written out.
    m_ReceivedLines.AddText(count, data, RemoteProgramLength == 0);
    // Too few lines stay queued for OnReadIdle to read as commands. With a length of 10, a single
    // LOAD line waits for the silence, while a tenth line turns the queue into a program.
    if (!IsRemoteProgramLengthReached())
        return;
    // On success this sets kRemoteReceiving, so later blocks bypass the queue. On failure the
    // queued lines are dropped, or the next silence would read program text as commands.
    if (!StartRemoteReceiveFile()) {
        m_ReceivedLines.Clear();
        return;
    }
    // The open test ends the loop after a failed write, because WriteRemoteReceiveFile closes the
    // file; the lines left over are then cleared.
    while (!m_ReceivedLines.IsEmpty() && m_RemoteReceiveFile.IsOpen()) {
        const std::string line = m_ReceivedLines.TakeHead();
        WriteRemoteReceiveFile(line.data(), line.size());
    }
    m_ReceivedLines.Clear();
}

void CMachine::OnReadEnd() {
    OnPortEvent(kCommReadFinished, nullptr);
    if (m_Document != nullptr) {
        m_ReadEnd.Lock();
        m_ReadEnd.m_Kind = kOperationReadEnd;
        PostRecord(m_ReadEnd, &CMachineCallbackDocument::OnReadEnd);
    }
    // Open here only when no silence has completed the program yet, so it is abandoned rather than
    // committed over an existing file.
    if (m_RemoteReceiveFile.IsOpen()) {
        OnPortEvent(kCommRemoteReadFinished, nullptr);
        CloseRemoteReceiveFile(false);  // the program was cut off by the end of the receive
    }
}

void CMachine::OnWriteStart(const std::string& path, uint32_t size) {
    if (m_Document == nullptr)
        return;
    m_WriteStart.Lock();
    m_WriteStart.m_Total = size;
    m_WriteStart.m_FileName = path;
    m_WriteStart.m_Kind = kOperationWriteStart;
    PostRecord(m_WriteStart, &CMachineCallbackDocument::OnWriteStart);
}

void CMachine::OnWriteData(uint32_t position, uint32_t count, uint32_t milliseconds, const uint8_t* data) {
    PostData(m_WriteData, kOperationWriteData, position, count, milliseconds, data, m_ShowSent,
             &CMachineCallbackDocument::OnWriteData);
}

void CMachine::OnWriteEnd() {
    OnPortEvent(kCommWriteFinished, nullptr);
    if (m_Document == nullptr)
        return;
    m_WriteEnd.Lock();
    m_WriteEnd.m_Kind = kOperationWriteEnd;
    PostRecord(m_WriteEnd, &CMachineCallbackDocument::OnWriteEnd);
}

// Passes on the events of both the port and the machine itself. The text is null for codes without
// detail and may belong to a caller's local string, so a document that keeps it must copy it.
void CMachine::OnPortEvent(int code, const char* text) {
    if (m_Document != nullptr)
        m_Document->OnMachineEvent(this, code, text);
}

// ---- Machine record -------------------------------------------------------------------------

void CMachine::Serialize(platform::Archive& ar) {
    // The port's record comes before the machine's version number in both directions; swapping
    // them would make stored machines unreadable.
    m_Port.Serialize(ar);
    // One list of pointers serves storing and loading, so the strings keep the same order in both.
    const auto strings = CallbackStrings();
    if (ar.IsStoring()) {
        ar.WriteU32(kMachineRecordVersion);
        ar.WriteString(m_Name);
        for (const std::string* s : strings)
            ar.WriteString(*s);
        {
            std::lock_guard lock(m_RemoteLock);
            // Stored only to hold its place in the layout; loading reads the word, discards it and
            // starts with remote mode off.
            ar.WriteU32(m_RemoteState);
        }
        ar.WriteU32(RemoteSendDelay);
        ar.WriteU32(RemoteProgramLength);
        ar.WriteU32(RemoteCommandTimeout);
        ar.WriteU32(StartupFlags);
        ar.WriteString(StartupSendFile);
        ar.WriteString(StartupReceiveFile);
        ar.WriteU32(CharacterFlags);
        ar.WriteString(IncrementSend);
        ar.WriteU32(IncrementSendNumberLines);
        ar.WriteU32(static_cast<uint32_t>(m_PictureIndex));
        ar.WriteString(m_Spare1);
        ar.WriteString(m_Spare2);
        ar.WriteString(RemoteReceiveCommand);
        ar.WriteU32(ReceiveFileTimeout);
        ar.WriteU32(SendCancelNumberBytes);
        ar.WriteU32(SendCancelTimeout);
        for (uint32_t value : m_Reserved)
            ar.WriteU32(value);
        return;
    }
    const uint32_t version = ar.ReadU32();
    CheckRecordVersion(version, kMachineRecordVersion);
    m_Name = ar.ReadString();
    for (std::string* s : strings)
        *s = ar.ReadString();
    ar.ReadU32();  // the remote state of the saving session means nothing now
    {
        std::lock_guard lock(m_RemoteLock);
        m_RemoteState = 0;
    }
    RemoteSendDelay = ar.ReadU32();
    RemoteProgramLength = ar.ReadU32();
    RemoteCommandTimeout = ar.ReadU32();
    StartupFlags = ar.ReadU32();
    StartupSendFile = ar.ReadString();
    StartupReceiveFile = ar.ReadString();
    // Each later version appended fields, so an older record simply ends sooner and the remaining
    // members keep their values. A version 3 record, for example, is read up to m_Spare2 and
    // leaves RemoteReceiveCommand untouched.
    if (version >= 2)
        CharacterFlags = ar.ReadU32();
    if (version >= 3) {
        IncrementSend = ar.ReadString();
        IncrementSendNumberLines = ar.ReadU32();
        m_PictureIndex = static_cast<int>(ar.ReadU32());
        m_Spare1 = ar.ReadString();
        m_Spare2 = ar.ReadString();
    }
    if (version >= 4) {
        RemoteReceiveCommand = ar.ReadString();
        ReceiveFileTimeout = ar.ReadU32();
    }
    if (version >= 5) {
        SendCancelNumberBytes = ar.ReadU32();
        SendCancelTimeout = ar.ReadU32();
        for (uint32_t& value : m_Reserved)
            value = ar.ReadU32();
    }
}
