#pragma once
// A CNC machine of the shop floor: owns its serial port, turns the port's notifications into
// transfer records for its document, and runs the remote mode in which the CNC asks for programs
// (LOAD), announces the programs it sends (SAVE) and cancels (CANCEL).

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/archive.h"
#include "shopfloor/com_callback.h"
#include "shopfloor/com_port.h"
#include "shopfloor/received_file.h"

class CMachine;

enum FileOperationKind : int {
    kOperationLogLine = 1,
    kOperationReadStart = 2,
    kOperationReadData = 3,
    kOperationReadEnd = 4,
    kOperationWriteStart = 5,
    kOperationWriteData = 6,
    kOperationWriteEnd = 7,
    kOperationMachineAdded = 8,
    kOperationMachineDeleted = 9,
};

// A reference-counted transfer record that carries progress and log lines from the port threads
// to the views. Readers and writers hold its lock.
class CFileOperation {
public:
    uint32_t m_Position = 0;
    uint32_t m_Count = 0;
    uint32_t m_Total = 0;
    uint32_t m_Rate = 0;
    CMachine* m_Machine = nullptr;
    std::string m_FileName;
    std::string m_Text;
    int m_Kind = 0;

    void Lock() { m_Lock.lock(); }
    // Leaves the lock; a released record made to be deleted is deleted here.
    void Unlock();
    void AddRef() { ++m_References; }   // lock held
    void DropRef() { --m_References; }  // lock held
    void Release();
    void SetDeleteWhenReleased(bool on) { m_DeleteWhenReleased = on; }
    int References() const { return m_References; }  // lock held

private:
    std::recursive_mutex m_Lock;
    bool m_DeleteWhenReleased = false;
    int m_References = 1;
};

// Lines received in remote mode; the last one may still be incomplete. A line that never ends
// keeps its first kMaxLineLength bytes and loses the rest up to its line end; past kMaxBytes in
// all, the oldest lines go unless the caller keeps them (a program it will write out at once).
// Both count as dropped bytes.
class CReceivedLineQueue {
public:
    static constexpr size_t kMaxLineLength = 4096;
    static constexpr size_t kMaxBytes = 65536;

    void AddText(uint32_t count, const uint8_t* data, bool dropOldest = true);
    size_t LineCount() const { return m_Lines.size(); }
    // Holds as much as it keeps: more would drop the oldest lines.
    bool IsFull() const { return m_HeldBytes >= kMaxBytes; }
    bool IsEmpty() const { return m_Lines.empty(); }
    std::string TakeHead();
    void Clear();
    bool LastLineIncomplete() const { return (m_Flags & 1) != 0; }
    size_t HeldBytes() const { return m_HeldBytes; }
    uint64_t DroppedBytes() const { return m_DroppedBytes; }

private:
    uint32_t m_Flags = 0;
    std::deque<std::string> m_Lines;
    size_t m_HeldBytes = 0;
    uint64_t m_DroppedBytes = 0;
};

// The document a machine reports to. The record operations take over the reference the machine
// added; these base versions just release it.
class CMachineCallbackDocument {
public:
    virtual ~CMachineCallbackDocument() = default;
    virtual void OnReadStart(CMachine* machine, CFileOperation* record);
    virtual void OnReadData(CMachine* machine, CFileOperation* record);
    virtual void OnReadEnd(CMachine* machine, CFileOperation* record);
    virtual void OnWriteStart(CMachine* machine, CFileOperation* record);
    virtual void OnWriteData(CMachine* machine, CFileOperation* record);
    virtual void OnWriteEnd(CMachine* machine, CFileOperation* record);
    virtual void OnMachineEvent(CMachine* machine, int code, const char* text);
};

class CMachine : public CComCallback, public platform::ArchiveObject {
public:
    enum RemoteState : uint32_t { kRemoteMode = 1, kRemoteReceiving = 2 };

    CMachine();
    explicit CMachine(const std::string& name);
    ~CMachine() override;

    std::string_view GetArchiveClassName() const override { return "CMachine"; }
    // Port record (with its time-out record), then the machine record (version 5).
    void Serialize(platform::Archive& ar) override;

    CComPort& Port() { return m_Port; }

    bool StartReceive(const std::string& path, bool show);
    void CancelReceive();
    bool SendFile(const std::string& path, bool show);
    void CancelSend();
    void Cancel();
    bool RemoteStart();
    void RemoteStop();
    bool OpenTerminal(bool show);
    bool SendTerminalText(const std::string& text) { return m_Port.SendText(text); }
    bool Startup();

    bool IsPortOpen() const { return m_Port.IsOpen(); }
    bool IsReceiving() const { return m_Port.IsReceiving(); }
    bool IsSending() const { return m_Port.IsSending(); }
    bool IsRemoteMode() const;

    void SetDocument(CMachineCallbackDocument* document) { m_Document = document; }
    CMachineCallbackDocument* GetDocument() const { return m_Document; }
    void SetShowReceived(bool show) { m_ShowReceived = show; }
    void SetShowSent(bool show) { m_ShowSent = show; }
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    int GetPictureIndex() const { return m_PictureIndex; }
    void SetPictureIndex(int index) { m_PictureIndex = index; }

    // The name after the keyword, trimmed, cut before the comment end; false when the keyword is
    // not in the line.
    bool ParseRemoteCommand(const std::string& line, const std::string& keyword, std::string& name) const;
    // A name a CNC gives that stays inside its folder: no separators, drive letters or "..".
    static bool IsSafeRemoteName(const std::string& name);

    // Port notifications.
    void OnReadStart(const std::string& receiveFilePath) override;
    void OnReadData(uint32_t position, uint32_t count, uint32_t milliseconds, const uint8_t* data) override;
    void OnReadIdle() override;
    void OnReadEnd() override;
    void OnWriteStart(const std::string& path, uint32_t size) override;
    void OnWriteData(uint32_t position, uint32_t count, uint32_t milliseconds, const uint8_t* data) override;
    void OnWriteEnd() override;
    void OnPortEvent(int code, const char* text) override;

    // The record of each kind that this machine reuses (for views and tests).
    CFileOperation& Record(FileOperationKind kind);

    // name in folder, the user's data folder standing for an empty one (made when missing).
    std::string FolderPath(const std::string& folder, const std::string& name) const;

private:
    void Construct();
    void PostRecord(CFileOperation& record, void (CMachineCallbackDocument::*post)(CMachine*, CFileOperation*));
    void PostData(CFileOperation& record, int kind, uint32_t position, uint32_t count, uint32_t ms, const uint8_t* data,
                  bool show, void (CMachineCallbackDocument::*post)(CMachine*, CFileOperation*));
    void RemoteSendRequest(const std::string& name);
    bool StartRemoteReceiveFile();
    void CloseRemoteReceiveFile(bool complete);
    // Writes to the remote receive's file; a failed write is reported and ends that file as failed.
    void WriteRemoteReceiveFile(const void* data, size_t count);
    bool IsRemoteProgramLengthReached() const;

    CComPort m_Port;
    CFileOperation m_ReadStart, m_ReadData, m_ReadEnd, m_WriteStart, m_WriteData, m_WriteEnd;
    CMachineCallbackDocument* m_Document = nullptr;
    std::atomic<bool> m_ShowReceived{false};
    std::atomic<bool> m_ShowSent{false};
    mutable std::mutex m_RemoteLock;  // the remote state word
    uint32_t m_RemoteState = 0;
    std::string m_RemoteReceivePath;
    CSerialReceivedFile m_RemoteReceiveFile;
    CReceivedLineQueue m_ReceivedLines;
    std::string m_Spare1, m_Spare2;
    std::string m_Name;
    int m_PictureIndex = 0;
    uint32_t m_Reserved[5] = {};
};
