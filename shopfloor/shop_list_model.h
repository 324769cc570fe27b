#pragma once
// The machine list of the shop-floor window without its window: one row per machine in the
// document's order with the texts of its seven columns and its activity mark, the list's
// commands (new, delete, rename, properties, cut, copy, paste, dropped files) and their enabling
// rule. The window shows the rows and hands clicks, keys and drops here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/column_widths.h"
#include "foundation/command_table.h"
#include "shopfloor/shop_doc.h"

inline constexpr uint32_t kCmdShopNewMachine = 32773;
inline constexpr uint32_t kCmdShopDelete = 32870;
inline constexpr uint32_t kCmdShopRename = 32898;
inline constexpr uint32_t kCmdShopProperties = 32886;
inline constexpr uint32_t kCmdEditCopy = 57634;
inline constexpr uint32_t kCmdEditCut = 57635;
inline constexpr uint32_t kCmdEditPaste = 57637;

inline constexpr int kShopListColumnCount = 7;
inline constexpr size_t kShopListWidthSlots = 10;  // the columns of the program's width table

// What the list needs from its window and the desktop.
class IShopListHost {
public:
    virtual ~IShopListHost() = default;
    // The seven set-up pages over the machine; true when confirmed and applied.
    virtual bool ShowMachineProperties(CMachine& machine) = 0;
    virtual void SetClipboardMachine(const std::vector<uint8_t>& block) = 0;
    // The clipboard's "ZShopV100" block; nothing when it holds none.
    virtual std::optional<std::vector<uint8_t>> GetClipboardMachine() = 0;
    // Starts editing the row's label in place.
    virtual void BeginRename(int row) = 0;
    // The rows changed in number or order; the window shows them again and focuses `focus`.
    virtual void RowsReplaced(int focus) = 0;
    // One row's texts or mark changed.
    virtual void RowChanged(int row) = 0;
};

class CShopListModel : public IShopView {
public:
    enum Activity : int { kIdle = 0, kOpen = 1, kReceivingFile = 2, kRemote = 3, kSendReceive = 4, kSending = 5 };

    struct Row {
        CMachine* machine = nullptr;
        std::array<std::string, kShopListColumnCount> texts;
        int activity = kIdle;
    };

    CShopListModel(CShopDoc& document, IShopListHost& host);
    ~CShopListModel() override;
    CShopListModel(const CShopListModel&) = delete;
    CShopListModel& operator=(const CShopListModel&) = delete;

    // One row per machine, then the machines' start-up actions.
    void InitialUpdate();

    const std::vector<Row>& Rows() const { return m_Rows; }
    int FindMachineRow(const CMachine* machine) const;
    int GetFocusedRow() const { return m_Focused; }
    // The focus moved (a click, the keys): the machine becomes the document's current one and the
    // other views show it.
    void SetFocusedRow(int row);

    // A row has the focus and no port of the document is open.
    bool CanEditMachine() const;
    // The Del key where Delete's rule refused it (its accelerator takes it otherwise): a focused
    // machine kept by an open port says why (message 115).
    void ExplainRefusedDelete();
    // The list's step of the window's command path: its commands with their rules, and the rule
    // of T&imeouts, which the document carries out.
    CCommandTable& GetCommands() { return m_Commands; }
    // End of an in-place edit: a new name marks the document changed and goes to the other views.
    // False for a cancelled edit or a row without machine: the old label stays.
    bool EndRename(int row, const std::optional<std::string>& text);
    // Files dropped on the window (folders already stand for the files under them).
    void DropFiles(const std::vector<std::string>& paths);

    // IShopView
    void OnShopUpdate(CFileOperation* record) override;
    void OnShopMenuCommand(uint32_t id) override;

    // The activity a machine's port state gives.
    static int ActivityOf(const CMachine& machine);
    // Row picture: the machine's picture moved past the program's own images, the last one
    // when it lies beyond.
    static int RowPicture(int pictureIndex, int pictureCount);
    // Width of a column that has no remembered width: its share of the client width, never
    // narrower than what it shows needs (contentWidth: its caption and texts).
    static int DefaultColumnWidth(int clientWidth, int contentWidth = 0) {
        return AutomaticColumnWidth((clientWidth + 1) / kShopListColumnCount, contentWidth);
    }

    // The widths the user dragged, shared by every shop-floor list until the workspace next
    // loads or saves (-1: default).
    static int GetColumnWidth(size_t column);
    static void SetColumnWidth(size_t column, int width);
    static void ResetColumnWidths();

private:
    void RegisterCommands();
    void NewMachine();
    void DeleteFocused(bool ask);
    void Properties();
    void Copy();
    void Paste();
    void ApplyRecord(const CFileOperation& record);
    CMachine* FocusedMachine() const;
    Row MakeRow(CMachine* machine) const;

    CShopDoc& m_Document;
    IShopListHost& m_Host;
    std::vector<Row> m_Rows;
    int m_Focused = -1;
    CCommandTable m_Commands;
};
