/*
 * Keeps one row per machine in step with the document's list and turns transfer records into row
 * texts. Commands change the document and the row vector together, then tell the host window and
 * the other views. Records come in through OnShopUpdate and change a single row. The rows hold
 * plain pointers to machines the document owns, so a row must go before its machine is destroyed.
 * InitialUpdate fills the rows, and the focus is either -1 or a valid row index.
 */
#include "shopfloor/shop_list_model.h"

#include <algorithm>

#include "foundation/column_widths.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "shopfloor/machine_pictures.h"

namespace {

constexpr uint32_t kMsgDeleteMachine = 111;
constexpr uint32_t kMsgDropOnMachine = 264;

bool AskAbout(uint32_t stringId, const std::string& name) {
    return theGlobal.MessageBoxByText(FormatResourceString(stringId, {DisplayName(name)}), MB_YESNO) == IDYES;
}

std::string FileNamePart(const std::string& path) {
    std::string name;
    GetFileNameFromPath(path, name);
    return name;
}

}  // namespace

// The document keeps a plain pointer to this view until the destructor removes it, so the document
// must outlive the model.
CShopListModel::CShopListModel(CShopDoc& document, IShopListHost& host) : m_Document(document), m_Host(host) {
    m_Document.AddView(this);
    RegisterCommands();
}

CShopListModel::~CShopListModel() { m_Document.RemoveView(this); }

// The program's table of remembered widths keeps the shop floor's row; loading or saving the
// workspace sets it back to automatic.
int CShopListModel::GetColumnWidth(size_t column) {
    // The leading :: is needed: inside the class the bare name finds this one-parameter member and
    // the call would not compile.
    return ::GetColumnWidth(ColumnWidthRow::ShopFloorMachines, column);
}

void CShopListModel::SetColumnWidth(size_t column, int width) {
    ::SetColumnWidth(ColumnWidthRow::ShopFloorMachines, column, width);
}

void CShopListModel::ResetColumnWidths() {
    // Resets all ten slots of the width table's row, not just the seven columns this list shows.
    for (size_t column = 0; column < kShopListWidthSlots; ++column)
        ::SetColumnWidth(ColumnWidthRow::ShopFloorMachines, column, kAutomaticColumnWidth);
}

int CShopListModel::RowPicture(int pictureIndex, int pictureCount) {
    const int picture = pictureIndex + kFirstMachinePicture;
    // Valid pictures run from 0 to pictureCount - 1. With ten pictures, a moved index of 9 stays 9
    // and one of 12 becomes 9.
    return picture < pictureCount ? picture : pictureCount - 1;
}

// The order of the tests sets the priority: traffic both ways beats remote mode, and remote mode
// beats traffic one way. A machine in remote mode that is only sending therefore gives kRemote,
// not kSending.
int CShopListModel::ActivityOf(const CMachine& machine) {
    const CMachine& m = machine;
    const bool sending = m.IsSending(), receiving = m.IsReceiving();
    if (sending && receiving)
        return kSendReceive;
    if (m.IsRemoteMode())
        return kRemote;
    if (sending)
        return kSending;
    if (receiving)
        return kReceivingFile;
    return m.IsPortOpen() ? kOpen : kIdle;
}

// Only the name is filled in. The other texts start empty and the activity starts as kIdle until
// records for the machine arrive.
CShopListModel::Row CShopListModel::MakeRow(CMachine* machine) const {
    Row row;
    row.machine = machine;
    row.texts[0] = machine->GetName();
    return row;
}

void CShopListModel::InitialUpdate() {
    m_Rows.clear();
    for (size_t i = 0; i < m_Document.GetMachineCount(); ++i)
        m_Rows.push_back(MakeRow(m_Document.GetMachine(i)));
    m_Focused = -1;
    m_Host.RowsReplaced(m_Focused);
    // Comes last because ApplyRecord drops a record whose machine has no row yet.
    m_Document.RunStartupActions();
}

// Compares addresses only, so the pointer is never followed and may be null.
int CShopListModel::FindMachineRow(const CMachine* machine) const {
    for (size_t i = 0; i < m_Rows.size(); ++i)
        if (m_Rows[i].machine == machine)
            return static_cast<int>(i);
    return -1;
}

CMachine* CShopListModel::FocusedMachine() const {
    return m_Focused >= 0 && static_cast<size_t>(m_Focused) < m_Rows.size() ? m_Rows[m_Focused].machine : nullptr;
}

void CShopListModel::SetFocusedRow(int row) {
    // A row outside the list clears the focus. The document then keeps its current machine, since
    // only a real row replaces it.
    m_Focused = row >= 0 && static_cast<size_t>(row) < m_Rows.size() ? row : -1;
    if (CMachine* machine = FocusedMachine()) {
        m_Document.SetCurrentMachine(machine, false);
        m_Document.SelectMachineInViews(this, machine);
    }
}

// One open port on any machine blocks editing of all of them, not just of the machine that owns
// the port.
bool CShopListModel::CanEditMachine() const { return FocusedMachine() != nullptr && m_Document.AreAllMachinesIdle(); }

void CShopListModel::ExplainRefusedDelete() {
    if (FocusedMachine() != nullptr && !m_Document.AreAllMachinesIdle())
        theGlobal.MessageBoxById(CShopDoc::kMsgOpenCommunications, MB_OK);
}

void CShopListModel::RegisterCommands() {
    const CCommandTable::Test canEdit = [this] { return CanEditMachine(); };
    m_Commands.Add(kCmdShopNewMachine, [this] { NewMachine(); });
    m_Commands.Add(
        kCmdShopDelete, [this] { DeleteFocused(true); }, canEdit);
    m_Commands.Add(
        kCmdShopRename,
        [this] {
            // This only starts the edit; the new name comes back through EndRename.
            if (FocusedMachine() != nullptr)
                m_Host.BeginRename(m_Focused);
        },
        canEdit);
    m_Commands.Add(
        kCmdShopProperties, [this] { Properties(); }, canEdit);
    m_Commands.Add(
        kCmdEditCopy, [this] { Copy(); }, canEdit);
    m_Commands.Add(
        kCmdEditCut,
        [this] {
            // The copy must come first, since deleting destroys the machine. Answering No to the
            // delete question keeps the machine, but the clipboard already holds its copy.
            Copy();
            DeleteFocused(true);
        },
        canEdit);
    m_Commands.Add(
        kCmdEditPaste, [this] { Paste(); }, canEdit);
    m_Commands.AddRule(kCmdShopTimeouts, [this] { return CommandState{CanEditMachine(), false}; });
}

void CShopListModel::OnShopMenuCommand(uint32_t id) {
    // Only these ids reach the table. Other ids are ignored, including the time-outs command,
    // which has a rule in the table but is carried out by the document.
    switch (id) {
    case kCmdShopNewMachine:
    case kCmdShopDelete:
    case kCmdShopProperties:
    case kCmdShopRename:
    case kCmdEditCopy:
    case kCmdEditCut:
    case kCmdEditPaste: m_Commands.OnCommand(id); break;
    default: break;
    }
}

void CShopListModel::NewMachine() {
    // The machine is set up before the document knows of it, so cancelling the pages simply
    // destroys it.
    auto machine = std::make_unique<CMachine>("Untitled");
    if (!m_Host.ShowMachineProperties(*machine))
        return;
    // Taken before the move, which leaves the smart pointer empty.
    CMachine* added = machine.get();
    if (m_Document.AddMachine(std::move(machine)) < 0)
        return;
    m_Rows.push_back(MakeRow(added));
    m_Host.RowsReplaced(m_Focused);
    // The record lives on the stack, so the views may use its address only during the update call.
    CFileOperation record;
    record.m_Kind = kOperationMachineAdded;
    record.m_Machine = added;
    m_Document.UpdateAllViews(this, &record);
}

void CShopListModel::DeleteFocused(bool ask) {
    CMachine* machine = FocusedMachine();
    if (machine == nullptr)
        return;
    // A machine whose port runs still has threads calling it: it may not go.
    if (!m_Document.AreAllMachinesIdle()) {
        theGlobal.MessageBoxById(CShopDoc::kMsgOpenCommunications, MB_OK);
        return;
    }
    if (ask && !AskAbout(kMsgDeleteMachine, machine->GetName()))
        return;
    m_Rows.erase(m_Rows.begin() + m_Focused);
    // After the erase the old index would name the next machine: with rows A, B, C and B deleted,
    // index 1 is now C.
    m_Focused = -1;
    m_Host.RowsReplaced(m_Focused);
    CFileOperation record;
    record.m_Kind = kOperationMachineDeleted;
    record.m_Machine = machine;
    m_Document.UpdateAllViews(this, &record);
    // Must stay last: the views have just been handed a record pointing to this machine, which has
    // to exist until they return.
    m_Document.DeleteMachine(machine);
}

void CShopListModel::Properties() {
    CMachine* machine = FocusedMachine();
    if (machine == nullptr || machine->IsSending() || machine->IsReceiving())
        return;
    // The pages edit the machine in place, so the old name and picture are kept to tell whether
    // the row looks different afterwards. The document counts as modified after any confirmed
    // edit.
    const std::string name = machine->GetName();
    const int picture = machine->GetPictureIndex();
    if (!m_Host.ShowMachineProperties(*machine))
        return;
    if (machine->GetName() != name || machine->GetPictureIndex() != picture) {
        m_Rows[m_Focused].texts[0] = machine->GetName();
        m_Host.RowsReplaced(m_Focused);
    }
    m_Document.SetModifiedFlag(true);
    m_Document.UpdateAllViews(this, nullptr);
}

void CShopListModel::Copy() {
    if (CMachine* machine = FocusedMachine())
        m_Host.SetClipboardMachine(CShopDoc::CopyMachineToGlobal(*machine));
}

void CShopListModel::Paste() {
    const std::optional<std::vector<uint8_t>> block = m_Host.GetClipboardMachine();
    if (!block)
        return;
    std::unique_ptr<CMachine> machine = CShopDoc::ReadMachineFromGlobal(*block);
    if (!machine)
        return;
    CMachine* before = FocusedMachine();
    // Must match where InsertMachine puts the machine: in front of the focused one, or at the head
    // when there is no focus.
    const int at = before != nullptr ? m_Focused : 0;
    CMachine* pasted = machine.get();
    if (m_Document.InsertMachine(before, std::move(machine)) < 0)
        return;
    m_Rows.insert(m_Rows.begin() + at, MakeRow(pasted));
    // Keeps the focus on the same machine. With B focused at 1 in A, B, C, the new row takes index
    // 1 and the focus moves to 2, still B. Without a focus, -1 is below 0 and stays.
    if (m_Focused >= at)
        ++m_Focused;
    m_Host.RowsReplaced(m_Focused);
    CFileOperation record;
    record.m_Kind = kOperationMachineAdded;
    record.m_Machine = pasted;
    m_Document.UpdateAllViews(this, &record);
}

bool CShopListModel::EndRename(int row, const std::optional<std::string>& text) {
    if (!text || row < 0 || static_cast<size_t>(row) >= m_Rows.size() || m_Rows[row].machine == nullptr)
        return false;
    CMachine* machine = m_Rows[row].machine;
    // The editor starts from the shown name: left as it was, the stored name stays.
    if (*text == machine->GetName() || *text == DisplayName(machine->GetName()))
        return true;
    // What Properties does with a new name: the document is changed and every view shows it.
    machine->SetName(*text);
    // Set directly, because OnShopUpdate ignores the null record that refreshes the other views.
    m_Rows[row].texts[0] = *text;
    m_Document.SetModifiedFlag(true);
    m_Document.UpdateAllViews(this, nullptr);
    return true;
}

void CShopListModel::DropFiles(const std::vector<std::string>& paths) {
    // Uses the document's current machine, which can still be set when no row here has the focus.
    // One question covers all the dropped files.
    CMachine* machine = m_Document.GetCurrentMachine();
    if (machine == nullptr || !AskAbout(kMsgDropOnMachine, machine->GetName()))
        return;
    for (const std::string& path : paths)
        machine->SendFile(path, true);
}

void CShopListModel::OnShopUpdate(CFileOperation* record) {
    // The range test holds only while the read and write kinds stay in one unbroken run of values.
    if (record == nullptr || record->m_Kind < kOperationReadStart || record->m_Kind > kOperationWriteEnd)
        return;
    ApplyRecord(*record);
}

void CShopListModel::ApplyRecord(const CFileOperation& record) {
    const int index = FindMachineRow(record.m_Machine);
    if (index < 0)
        return;
    Row& row = m_Rows[index];
    auto number = [](uint32_t value) { return std::to_string(value); };
    switch (record.m_Kind) {
    case kOperationReadStart:
        row.texts[1] = FileNamePart(record.m_FileName);
        row.texts[5] = row.texts[6] = "0";
        // A read that starts without a file name has no file to show yet, so the mark tells only
        // whether the port is in remote mode or just open.
        row.activity = !record.m_FileName.empty() ? kReceivingFile : row.machine->IsRemoteMode() ? kRemote : kOpen;
        break;
    case kOperationReadData:
        row.texts[5] = number(record.m_Rate);
        // The total so far is the block's start plus its length: position 1000 with a count of 256
        // shows 1256.
        row.texts[6] = number(record.m_Position + record.m_Count);
        break;
    case kOperationReadEnd:
        row.texts[1].clear();
        row.texts[5].clear();
        row.texts[6].clear();
        row.activity = kIdle;
        break;
    case kOperationWriteStart:
        row.texts[1] = FileNamePart(record.m_FileName);
        row.texts[2] = row.texts[3] = "0";
        // Written only here, so the total stays in place while the data records update the rate
        // and the amount sent.
        row.texts[4] = number(record.m_Total);
        row.activity = kSending;
        break;
    case kOperationWriteData:
        row.texts[2] = number(record.m_Rate);
        row.texts[3] = number(record.m_Position + record.m_Count);
        break;
    case kOperationWriteEnd:
        // Clears the file name and the three sending columns; the receiving columns 5 and 6 are
        // left alone.
        for (int column = 1; column <= 4; ++column)
            row.texts[column].clear();
        // In remote mode the end of a send returns the row to the remote mark instead of idle.
        row.activity = record.m_Machine != nullptr && record.m_Machine->IsRemoteMode() ? kRemote : kIdle;
        break;
    default: return;
    }
    m_Host.RowChanged(index);
}
