#pragma once
// The shop-floor document (.zsf): its machines, the machine the user selected, and the queue of
// transfer records the machines' port threads produce, drained into the views on the
// user-interface thread. Carries the shop-floor commands; loads and saves the file.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/command_ids.h"
#include "foundation/command_table.h"
#include "platform/archive.h"
#include "shopfloor/com_timeouts.h"
#include "shopfloor/machine.h"

// A view of the document: sees each drained record (null for "refresh everything"), the machine
// another view selected, and the commands another view hands on to it.
class IShopView {
public:
    virtual ~IShopView() = default;
    virtual void OnShopUpdate(CFileOperation* record) = 0;
    virtual void OnShopMachineSelected(CMachine* /*machine*/) {}
    virtual void OnShopMenuCommand(uint32_t /*id*/) {}
};

// The time-out dialog: edits the five values, IDOK or IDCANCEL.
class IComTimeoutDialog {
public:
    virtual ~IComTimeoutDialog() = default;
    virtual int DoModal(ComTimeoutDialogValues& values) = 0;
};

// Shop-floor command ids.
inline constexpr uint32_t kCmdShopReceive = 32777;
inline constexpr uint32_t kCmdShopSend = 32780;
inline constexpr uint32_t kCmdShopCancel = 32775;
inline constexpr uint32_t kCmdShopCancelAll = 32776;
inline constexpr uint32_t kCmdShopRemoteStart = 32781;
inline constexpr uint32_t kCmdShopTerminal = 32784;
inline constexpr uint32_t kCmdShopTimeouts = 32839;

class CShopDoc : public CMachineCallbackDocument {
public:
    // The message that a machine's port is open, so the change must wait.
    static constexpr uint32_t kMsgOpenCommunications = 115;

    CShopDoc();
    ~CShopDoc() override;
    CShopDoc(const CShopDoc&) = delete;
    CShopDoc& operator=(const CShopDoc&) = delete;

    // ---- Machines (user-interface thread) ------------------------------------------------------
    // Index of the new machine; -1 for a null machine.
    int AddMachine(std::unique_ptr<CMachine> machine);
    // In front of `before` (at the head when before is null); -1 when before is not in the list.
    int InsertMachine(CMachine* before, std::unique_ptr<CMachine> machine);
    int FindMachine(const CMachine* machine) const;
    bool DeleteMachine(CMachine* machine);
    size_t GetMachineCount() const;
    CMachine* GetMachine(size_t index) const;
    CMachine* GetCurrentMachine() const { return m_CurrentMachine; }
    void SetCurrentMachine(CMachine* machine, bool update);
    bool AreAllMachinesIdle() const;
    bool CanCloseDocument();
    void RunStartupActions();
    bool IsCurrentMachineOpen() const;
    void SendTerminalText(const std::string& text);
    // Cancels the transfers of every machine whose port is open, without asking.
    void CancelAllMachines();

    // ---- Record queue (any thread) -------------------------------------------------------------
    void QueueOperation(CMachine* machine, CFileOperation* record);
    void QueueProgressOperation(CMachine* machine, CFileOperation* record);
    void OnReadStart(CMachine* m, CFileOperation* r) override { QueueOperation(m, r); }
    void OnReadData(CMachine* m, CFileOperation* r) override { QueueProgressOperation(m, r); }
    void OnReadEnd(CMachine* m, CFileOperation* r) override { QueueOperation(m, r); }
    void OnWriteStart(CMachine* m, CFileOperation* r) override { QueueOperation(m, r); }
    void OnWriteData(CMachine* m, CFileOperation* r) override { QueueProgressOperation(m, r); }
    void OnWriteEnd(CMachine* m, CFileOperation* r) override { QueueOperation(m, r); }
    void OnMachineEvent(CMachine* machine, int code, const char* text) override;
    void BeginViewUpdate();
    void EndViewUpdate();
    bool IsUpdatingViews() const;
    // Hands every queued record to the views; the application timer calls it.
    void ProcessQueuedOperations();
    size_t QueuedRecordCount() const;

    // Log lines are made only while the program has a main window to show them.
    void SetMainWindowPredicate(std::function<bool()> hasMainWindow) { m_HasMainWindow = std::move(hasMainWindow); }

    void AddView(IShopView* view) { m_Views.push_back(view); }
    void RemoveView(IShopView* view);
    void UpdateAllViews(CFileOperation* record) { UpdateAllViews(nullptr, record); }
    // Every view but the sender.
    void UpdateAllViews(IShopView* sender, CFileOperation* record);
    void SelectMachineInViews(IShopView* sender, CMachine* machine);
    void ForwardCommandToViews(IShopView* sender, uint32_t id);

    // ---- Commands (user-interface thread) ------------------------------------------------------
    // The document's step of the window's command path: the shop-floor commands on the current
    // machine and Cancel All.
    CCommandTable& GetCommands() { return m_Commands; }
    // Close and the saves wait until every port is closed (Save also by the user's rights).
    bool IsFileCommandEnabled(uint32_t id) const;
    void SetTimeoutDialog(IComTimeoutDialog* dialog) { m_TimeoutDialog = dialog; }

    // ---- File ----------------------------------------------------------------------------------
    bool OnNewDocument();
    bool OnOpenDocument(const std::string& path);
    // What a serial receive killed midway left in the machines' receive folders (a hidden private
    // copy of a program that would stay until that folder is received into again), swept by the
    // writers' own rule when the document opens. How many went.
    int SweepReceiveLeftovers();
    bool OnSaveDocument(const std::string& path);
    void OnCloseDocument();
    void Serialize(platform::Archive& ar);
    const std::string& GetPathName() const { return m_PathName; }
    const std::string& GetTitle() const { return m_Title; }
    // The name a document without a file goes by (the window's "unnamed1").
    void SetTitle(const std::string& title) { m_Title = title; }
    void SetPathName(const std::string& path);
    bool IsModified() const { return m_Modified; }
    void SetModifiedFlag(bool modified) { m_Modified = modified; }
    const std::string& GetLastLoadError() const { return m_LastLoadError; }
    // Set when opening saved a converted copy under a new name (the document keeps the old one).
    const std::string& GetSavedAsPath() const { return m_SavedAsPath; }

    // The clipboard block of one machine ("ZShopV100"): its records as in the file, no tag.
    static std::vector<uint8_t> CopyMachineToGlobal(CMachine& machine);
    // The machine such a block holds, with its own name; null when the block is not one.
    static std::unique_ptr<CMachine> ReadMachineFromGlobal(const std::vector<uint8_t>& block);

    static const platform::ArchiveClassRegistry& ShopClassRegistry();

private:
    void RemoveMachineAt(size_t index);
    void RemoveQueuedRecordsOf(const CMachine* machine);
    CMachine* CurrentMachineOrMessage();
    void RegisterCommands();
    void TransferFiles(CMachine& machine, bool receive);
    void ReceiveFile(CMachine& machine);
    void SendFiles(CMachine& machine);
    void CancelMachine(CMachine& machine);
    void RemoteStartMachine(CMachine& machine);
    void OpenMachineTerminal(CMachine& machine);
    void EditTimeouts(CMachine& machine);

    mutable std::recursive_mutex m_MachineListLock;
    CCommandTable m_Commands;
    std::vector<std::unique_ptr<CMachine>> m_Machines;
    CMachine* m_CurrentMachine = nullptr;
    int m_ViewUpdateCounter = 1;
    mutable std::mutex m_RecordQueueLock;
    std::deque<CFileOperation*> m_RecordQueue;

    std::vector<IShopView*> m_Views;
    std::function<bool()> m_HasMainWindow = [] { return true; };
    IComTimeoutDialog* m_TimeoutDialog = nullptr;
    std::string m_PathName;
    std::string m_Title;
    bool m_Modified = false;
    std::string m_LastLoadError;
    std::string m_SavedAsPath;
};
