#include "shopfloor/ui/shop_list_view.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/menu.h>

#include "celltree/node_images.h"
#include "foundation/command_ids.h"
#include "foundation/file_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/ui/list_column_fit.h"
#include "foundation/ui/send_command.h"
#include "security/ui/wx_text.h"
#include "shopfloor/machine_pictures.h"
#include "shopfloor/ui/machine_setup_sheet.h"
#include "shopfloor/ui/shop_window_services.h"

namespace {

constexpr uint32_t kColumnTitles[kShopListColumnCount] = {236, 242, 237, 238, 239, 240, 241};
// The rows show the machine pictures at the desktop's large icon size.
constexpr int kPictureBase = 48;

class MachineFileDrop : public wxFileDropTarget {
public:
    explicit MachineFileDrop(CShopListModel& model) : m_Model(model) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override {
        DropFileList block = CreateDropFiles(x, y, false);
        for (const wxString& name : names)
            AppendToDropFiles(block, ToUtf8(name));
        std::vector<std::string> files;
        GetDroppedFiles(block, true, files);
        m_Model.DropFiles(files);
        return true;
    }

private:
    CShopListModel& m_Model;
};

}  // namespace

CShopLView::CShopLView(wxWindow* parent, CShopDoc& document)
    : wxListCtrl(parent, 1, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_EDIT_LABELS),
      m_Model(document, *this),
      m_Pictures(GetScaledIconSize(kPictureBase)) {
    // The list takes its row height from the image list's first picture when it first measures a
    // row: without one, rows keep the text's height and the pictures overlap.
    m_Pictures.GetRowImage(kFirstMachinePicture, 0);
    SetImageList(&m_Pictures.GetRowImages(), wxIMAGE_LIST_SMALL);
    // The picture library's pictures replaced the program's: every row takes its picture again.
    m_Pictures.SetOnChanged([this] {
        m_Pictures.GetRowImage(kFirstMachinePicture, 0);
        for (long row = 0; row < GetItemCount() && static_cast<size_t>(row) < m_Model.Rows().size(); ++row)
            ShowRow(row);
    });
    // The option is read once: later changes reach windows made afterwards.
    if (theGlobal.GetAllowExplorerDrag() != 0)
        SetDropTarget(new MachineFileDrop(m_Model));
    Bind(wxEVT_LIST_ITEM_FOCUSED, &CShopLView::OnFocused, this);
    Bind(wxEVT_LIST_ITEM_SELECTED, &CShopLView::OnFocused, this);
    Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, &CShopLView::OnBeginLabelEdit, this);
    Bind(wxEVT_LIST_END_LABEL_EDIT, &CShopLView::OnEndLabelEdit, this);
    Bind(wxEVT_KEY_DOWN, &CShopLView::OnKeyDown, this);
    Bind(wxEVT_LIST_COL_END_DRAG, &CShopLView::OnColumnDragged, this);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CShopLView::OnActivated, this);
    Bind(wxEVT_CONTEXT_MENU, &CShopLView::OnContextMenu, this);
    Bind(wxEVT_SIZE, &CShopLView::ApplyDefaultWidths, this);
}

CShopLView::~CShopLView() {
    // The list's own teardown still reports focus changes; this part of the object is gone then.
    Unbind(wxEVT_LIST_ITEM_FOCUSED, &CShopLView::OnFocused, this);
    Unbind(wxEVT_LIST_ITEM_SELECTED, &CShopLView::OnFocused, this);
    Unbind(wxEVT_LIST_BEGIN_LABEL_EDIT, &CShopLView::OnBeginLabelEdit, this);
    Unbind(wxEVT_LIST_END_LABEL_EDIT, &CShopLView::OnEndLabelEdit, this);
    Unbind(wxEVT_KEY_DOWN, &CShopLView::OnKeyDown, this);
    Unbind(wxEVT_LIST_COL_END_DRAG, &CShopLView::OnColumnDragged, this);
    Unbind(wxEVT_LIST_ITEM_ACTIVATED, &CShopLView::OnActivated, this);
    Unbind(wxEVT_CONTEXT_MENU, &CShopLView::OnContextMenu, this);
    Unbind(wxEVT_SIZE, &CShopLView::ApplyDefaultWidths, this);
}

void CShopLView::SetupColumns() {
    const int parentWidth = GetParent() != nullptr ? GetParent()->GetClientSize().x : GetClientSize().x;
    const int defaultWidth = CShopListModel::DefaultColumnWidth(parentWidth);
    for (int column = 0; column < kShopListColumnCount; ++column) {
        const int remembered = CShopListModel::GetColumnWidth(static_cast<size_t>(column));
        AppendColumn(ToWx(LoadResourceString(kColumnTitles[column])), wxLIST_FORMAT_LEFT,
                     remembered >= 0 ? remembered : defaultWidth);
    }
    m_ContentWidths = ListColumnContentWidths(*this);
    FitColumns(parentWidth);
}

// Columns the user never sized share the pane's width, whatever it was when they were made.
void CShopLView::ApplyDefaultWidths(wxSizeEvent& event) {
    event.Skip();
    FitColumns(event.GetSize().x);
}

void CShopLView::FitColumns(int clientWidth) {
    if (CShopListModel::DefaultColumnWidth(clientWidth) <= 0)
        return;
    for (int column = 0; column < GetColumnCount(); ++column) {
        const auto slot = static_cast<size_t>(column);
        if (CShopListModel::GetColumnWidth(slot) >= 0)
            continue;
        const int width =
            CShopListModel::DefaultColumnWidth(clientWidth, slot < m_ContentWidths.size() ? m_ContentWidths[slot] : 0);
        if (width != GetColumnWidth(column))
            SetColumnWidth(column, width);
    }
}

void CShopLView::InitialUpdate() {
    if (GetColumnCount() == 0)
        SetupColumns();
    m_Model.InitialUpdate();
}

void CShopLView::ShowRow(long row) {
    const CShopListModel::Row& data = m_Model.Rows()[static_cast<size_t>(row)];
    const int picture = data.machine != nullptr
                            ? CShopListModel::RowPicture(data.machine->GetPictureIndex(), m_Pictures.GetCount())
                            : -1;
    SetItem(row, 0, NameToWx(data.texts[0]), m_Pictures.GetRowImage(picture, data.activity));
    for (int column = 1; column < kShopListColumnCount; ++column)
        SetItem(row, column, NameToWx(data.texts[static_cast<size_t>(column)]));  // a file name from the CNC
}

void CShopLView::RowsReplaced(int focus) {
    m_Filling = true;
    Freeze();
    DeleteAllItems();
    for (size_t i = 0; i < m_Model.Rows().size(); ++i) {
        InsertItem(static_cast<long>(i), wxString(), -1);
        ShowRow(static_cast<long>(i));
    }
    if (focus >= 0 && focus < GetItemCount()) {
        SetItemState(focus, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
        EnsureVisible(focus);
    }
    Thaw();
    m_Filling = false;
    m_ContentWidths = ListColumnContentWidths(*this);
    FitColumns(GetSize().x);
}

void CShopLView::RowChanged(int row) {
    if (row < 0 || row >= GetItemCount())
        return;
    ShowRow(row);
    if (WidenForListRow(*this, row, m_ContentWidths))
        FitColumns(GetSize().x);
}

void CShopLView::BeginRename(int row) {
    if (row < 0 || row >= GetItemCount())
        return;
    m_RenameRequested = true;
    EditLabel(row);
    m_RenameRequested = false;
}

void CShopLView::OnBeginLabelEdit(wxListEvent& event) {
    // A second click on a row starts no edit: only Rename does, under its rule (no open port).
    if (!m_RenameRequested)
        event.Veto();
}

void CShopLView::OnKeyDown(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_DELETE && !event.HasAnyModifiers()) {
        // Delete's own key when its rule allows it (the accelerator may not be reached from here);
        // else the reason it is refused.
        if (m_Model.CanEditMachine())
            SendCommand(*this, kCmdShopDelete);
        else
            m_Model.ExplainRefusedDelete();
        return;
    }
    // F2 is Rename's key: it goes the command path like CNC > Rename.
    if (event.GetKeyCode() != WXK_F2 || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    SendCommand(*this, kCmdShopRename);
}

bool CShopLView::ShowMachineProperties(CMachine& machine) {
    const ShopWindowServices& services = GetShopWindowServices();
    if (services.showMachineProperties)
        return services.showMachineProperties(this, machine);
    return ShowMachineSetupSheet(this, machine);
}

void CShopLView::SetClipboardMachine(const std::vector<uint8_t>& block) {
    // Already open: asked again from the nested loop GTK runs while it waits for the clipboard.
    if (wxTheClipboard->IsOpened())
        return;
    wxClipboardLocker locker;
    if (!locker)
        return;
    auto* data = new wxCustomDataObject(wxDataFormat(kShopClipboardFormat));
    data->SetData(block.size(), block.data());
    wxTheClipboard->SetData(data);
}

std::optional<std::vector<uint8_t>> CShopLView::GetClipboardMachine() {
    if (wxTheClipboard->IsOpened())
        return std::nullopt;
    wxClipboardLocker locker;
    const wxDataFormat format(kShopClipboardFormat);
    if (!locker || !wxTheClipboard->IsSupported(format))
        return std::nullopt;
    wxCustomDataObject data(format);
    if (!wxTheClipboard->GetData(data))
        return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data.GetData());
    return std::vector<uint8_t>(bytes, bytes + data.GetSize());
}

void CShopLView::OnFocused(wxListEvent& event) {
    if (!m_Filling)
        m_Model.SetFocusedRow(static_cast<int>(event.GetIndex()));
    event.Skip();
}

void CShopLView::OnEndLabelEdit(wxListEvent& event) {
    std::optional<std::string> text;
    if (!event.IsEditCancelled())
        text = ToUtf8(event.GetLabel());
    // The row shows the machine's name as every row does, never the typed text as it stands.
    event.Veto();
    if (m_Model.EndRename(static_cast<int>(event.GetIndex()), text))
        RowChanged(static_cast<int>(event.GetIndex()));  // a longer name widens its column
}

void CShopLView::OnColumnDragged(wxListEvent& event) {
    event.Skip();
    // The new width is known once the drag has been applied.
    CallAfter([this] {
        for (size_t column = 0; column < kShopListWidthSlots; ++column)
            CShopListModel::SetColumnWidth(
                column, static_cast<int>(column) < GetColumnCount() ? GetColumnWidth(static_cast<int>(column)) : 0);
    });
}

void CShopLView::OnActivated(wxListEvent& event) {
    SendCommand(*this, kCmdShopProperties);
    event.Skip();
}

void CShopLView::OnContextMenu(wxContextMenuEvent& event) {
    const ShopWindowServices& services = GetShopWindowServices();
    wxMenu* menu = services.createPopupMenu ? services.createPopupMenu(kShopListContextMenu) : nullptr;
    if (menu == nullptr)
        return;
    wxPoint at = event.GetPosition();
    at = at == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(at);
    PopupMenu(menu, at);
    delete menu;
}
