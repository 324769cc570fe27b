#pragma once
// What the command transfer tab shows, without a window: the name and status line, the path of
// the file being transferred, its date, time and size, the bytes that went through, the progress
// (0..10000) and the busy mark, all kept up to date from the node hints the cell view forwards;
// and what its data viewer gets (the newest transferred bytes and the machine's recent log
// lines). The tab reads its command through ITransferTabSource and drives its viewer through
// ITransferViewer, so both can be replaced in tests.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "celltree/node_handle.h"

class CCellHint;
class CTransferRingBuffer;

// The command a transfer tab shows (and its machine).
class ITransferTabSource {
public:
    virtual ~ITransferTabSource() = default;
    // Whether the command still exists; nothing else is asked when it does not.
    virtual bool IsAlive() const = 0;
    virtual std::string GetName() const = 0;
    virtual std::string GetStatusText() = 0;
    // The full path of the file being sent or received (empty before the first file).
    virtual std::string GetTransferFile() const = 0;
    // Bytes of the current file that went through.
    virtual uint32_t GetTransferredBytes() const = 0;
    virtual CTransferRingBuffer* GetRingBuffer() = 0;
    // Whether the command sits under a machine (whose log the viewer shows).
    virtual bool IsUnderMachine() const = 0;
    // The description of the node above (empty without one).
    virtual std::string GetParentMemo() const = 0;
    // The machine's recent messages numbered above after, newest first (empty without a machine);
    // newest receives the number of the machine's newest message (CCellGroupNode), 0 without one.
    virtual std::deque<std::string> GetMachineMessages(uint64_t after, uint64_t* newest) = 0;
};

// The data viewer of the tab.
class ITransferViewer {
public:
    virtual ~ITransferViewer() = default;
    // The newest bytes of a transfer; offset = transfer offset of the first byte.
    virtual void SetBuffer(const char* data, int length, int offset) = 0;
    // A line in front of the log block; null empties the block.
    virtual void AddLogLine(const char* text) = 0;
    virtual void Refresh(bool reformat, bool force) = 0;
};

struct TransferTabTexts {
    std::string nameLine;     // node name followed by the status text
    std::string path;         // the transfer file (its name only without the FullPath option)
    std::string date;         // "Date: %1"
    std::string time;         // "Time: %1"
    std::string size;         // "Size: %1"
    std::string transferred;  // "Transferred: %1"
    std::string machineMemo;  // the machine's description
    friend bool operator==(const TransferTabTexts&, const TransferTabTexts&) = default;
};

class TransferTabPresenter {
public:
    static constexpr int kProgressMax = 10000;
    static constexpr int kProgressStep = 100;
    // Label strings.
    static constexpr uint32_t kStrTransferred = 361;
    // A hint value meaning "busy" (the node's display state).
    static constexpr int kBusyValue = 8;

    TransferTabPresenter(ITransferTabSource& source, ITransferViewer& viewer);

    // The first fill: name, path, file size, progress, transferred count, file texts, memo.
    void Initialize();
    // A node hint (or null) with its code. The texts and the progress may have changed after it.
    void OnNodeHint(const CCellHint* hint, uint32_t code);
    // Gives the viewer the newest bytes when the ring changed or when forced; a forced refresh
    // also rebuilds the viewer's log block from the machine's messages.
    void RefreshViewer(bool force);
    // The refresh command: a forced viewer refresh while the command exists.
    void Refresh();

    // The machine description, read again (the layout shows it at its current length).
    const std::string& ReadMachineMemo();

    const TransferTabTexts& GetTexts() const { return m_Texts; }
    int GetProgress() const { return m_Progress; }
    bool IsBusy() const { return m_Busy; }
    uint64_t GetFileSize() const { return m_FileSize; }
    uint64_t GetTransferredCount() const { return m_Transferred; }
    const std::string& GetTransferFile() const { return m_TransferFile; }
    // The tab lock: held by every operation above; the window takes it around its own steps.
    std::recursive_mutex& GetLock() { return m_Lock; }

private:
    void UpdatePathLine();
    void UpdateNameLine();
    // Date, time and size of the transfer file: true when the file was found.
    bool UpdateFileInfo();
    void UpdateTransferred();
    // File size of the transfer file (0 when it cannot be sized); true when sized.
    bool ReadFileSize();
    void SetProgressFromCount();
    void StepProgress();

    ITransferTabSource& m_Source;
    ITransferViewer& m_Viewer;
    std::recursive_mutex m_Lock;
    TransferTabTexts m_Texts;
    std::string m_NodeName;
    std::string m_TransferFile;
    uint64_t m_FileSize = 0;
    uint64_t m_Transferred = 0;
    int m_Progress = 0;
    bool m_Busy = false;
    // The number of the newest machine message the log block shows: a log hint puts the ones
    // numbered above it on top, in the order they were logged, whatever order the hints come in.
    uint64_t m_LogShown = 0;
};

// The source over a command node (found again by handle on every call).
class CommandTransferSource : public ITransferTabSource {
public:
    explicit CommandTransferSource(NodeHandle command) : m_Command(command) {}
    bool IsAlive() const override;
    std::string GetName() const override;
    std::string GetStatusText() override;
    std::string GetTransferFile() const override;
    uint32_t GetTransferredBytes() const override;
    CTransferRingBuffer* GetRingBuffer() override;
    bool IsUnderMachine() const override;
    std::string GetParentMemo() const override;
    std::deque<std::string> GetMachineMessages(uint64_t after, uint64_t* newest) override;

private:
    NodeHandle m_Command;
};
