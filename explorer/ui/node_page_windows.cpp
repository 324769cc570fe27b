/*
 * Provides the wx windows that edit the name, dynamic folder and URL property pages, and the table
 * that finds a window maker by page kind. Values live in the page model: ShowValues copies them
 * into the controls and ReadValues copies the edited text back. Each window holds a reference to
 * its page, which must therefore outlive it. Callbacks that a window stores in its page capture
 * the window, so its destructor clears them. BannerPage gives the three pages their common layout,
 * with a picture drawn by CPageBanner on the left.
 */
#include "explorer/ui/node_page_windows.h"

#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dirdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "celltree/cell_node_base.h"
#include "celltree/node_images.h"
#include "explorer/cell_pc_sheet.h"
#include "explorer/node_pages.h"
#include "explorer/ui/command_page_windows.h"
#include "explorer/ui/icon_grid.h"
#include "explorer/ui/machine_page_windows.h"
#include "explorer/ui/node_pictures.h"
#include "explorer/ui/schedule_page_windows.h"
#include "explorer/ui/wx_text.h"
#include "resources/dialog_labels.h"
#include "resources/image_table.h"

using explorer_ui::ToUtf8;
using explorer_ui::ToWx;

namespace {

// The name page's icons: the large icon size for the desktop.
constexpr int kIconBase = 48;

}  // namespace

// Lays the banner out at its own width, while the controls take the remaining width. The controls'
// sizer becomes part of the returned one, and the caller gives that to the page with SetSizer.
wxSizer* BannerPage(wxWindow* page, wxSizer* controls) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new CPageBanner(page), 0, wxEXPAND | wxRIGHT, 10);
    row->Add(controls, 1, wxEXPAND);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(row, 1, wxEXPAND | wxALL, 4);
    return outer;
}

// The returned function keeps the bare parent pointer, so it must not be called once that window
// is gone. On cancel it returns false and leaves chosen untouched.
FolderPickerFunction MakeFolderPicker(wxWindow* parent) {
    return [parent](const std::string& initial, std::string* chosen) {
        wxDirDialog dialog(parent, wxDirSelectorPromptStr, ToWx(initial));
        if (dialog.ShowModal() != wxID_OK)
            return false;
        *chosen = ToUtf8(dialog.GetPath());
        return true;
    };
}

// ---- Banner ------------------------------------------------------------------------------------

CPageBanner::CPageBanner(wxWindow* parent)
    : wxWindow(parent, CCellNamePage::kPictureId, wxDefaultPosition, parent->FromDIP(wxSize(80, 184))) {
    // Without a minimum size the sizer could squeeze the banner below its initial, DPI-scaled
    // size.
    SetMinSize(GetSize());
    Bind(wxEVT_PAINT, &CPageBanner::OnPaint, this);
}

void CPageBanner::OnPaint(wxPaintEvent&) {
    // Created before the early return because wx requires a paint handler to make a wxPaintDC even
    // when it draws nothing.
    wxPaintDC dc(this);
    const EmbeddedImage* image = FindProgramImage(kBannerBitmapId);
    if (image == nullptr)
        return;
    const wxSize size = GetClientSize();
    // The SVG is rendered at the current client size on each paint, so the picture follows the
    // height the sizer gives the banner.
    const wxBitmap bitmap = wxBitmapBundle::FromSVG(image->svg, size).GetBitmap(size);
    if (bitmap.IsOk())
        dc.DrawBitmap(bitmap, 0, 0, true);
}

// ---- Name page ---------------------------------------------------------------------------------

CCellNamePageWindow::CCellNamePageWindow(wxWindow* parent, CCellNamePage& page)
    : CPageWindow(parent, CCellNamePage::kDialogId), m_Page(page) {
    // The controls are created in reading order, which wx also uses as the tab order.
    auto* controls = new wxBoxSizer(wxVERTICAL);
    controls->Add(new wxStaticText(this, dialog_label::kNamePageName, "Name"));
    m_Name = new wxTextCtrl(this, CCellNamePage::kNameId);
    controls->Add(m_Name, 0, wxEXPAND | wxBOTTOM, 6);
    controls->Add(new wxStaticText(this, dialog_label::kNamePageDescription, "Description"));
    m_Description = new wxTextCtrl(this, CCellNamePage::kDescriptionId, wxEmptyString, wxDefaultPosition,
                                   FromDIP(wxSize(-1, 60)), wxTE_MULTILINE);
    controls->Add(m_Description, 0, wxEXPAND | wxBOTTOM, 6);
    // Each icon's place is twice the icon size both ways; the box shows at least a row of them.
    const int iconSize = GetScaledIconSize(kIconBase);
    const int cell = 2 * iconSize;
    // With an icon size of 48 and no DPI scaling, a cell is 96 and the height is max(120, 96+8) =
    // 120; with an icon size of 64 the cell is 128 and 136 wins, so a full row still fits.
    m_Icons = new CIconGrid(this, CCellNamePage::kIconsId, wxSize(-1, std::max(FromDIP(120), cell + FromDIP(8))), cell);
    controls->Add(m_Icons, 1, wxEXPAND);
    SetSizer(BannerPage(this, controls));

    // Only the user's choice sets the page's icon.
    m_Icons->SetOnSelected([this](int icon) { m_Page.SelectIcon(icon); });
    // The page reports later changes through this callback; the direct call after it sets the
    // initial state.
    m_Page.m_OnReadOnlyChanged = [this] { ApplyReadOnly(); };
    ApplyReadOnly();
}

// The callback captures this window, and the page could otherwise call it after the window is
// destroyed.
CCellNamePageWindow::~CCellNamePageWindow() { m_Page.m_OnReadOnlyChanged = nullptr; }

// Read-only applies to the name alone: the description and the icon choice stay open to the user.
void CCellNamePageWindow::ApplyReadOnly() { m_Name->SetEditable(!m_Page.IsReadOnly()); }

// May run repeatedly: the texts are set anew each time, while FillIcons adds its items once.
// ChangeValue is used because, unlike SetValue, it sends no text event.
void CCellNamePageWindow::ShowValues() {
    m_Name->ChangeValue(ToWx(m_Page.m_strName));
    m_Description->ChangeValue(ToWx(m_Page.m_strDescription));
    FillIcons();
}

void CCellNamePageWindow::FillIcons() {
    // One item per icon of the node's type, titled by its number: the page counts them only once
    // the sheet has shown it, after its window was made.
    CCellNodeBase* node = m_Page.GetNode();
    // m_Pictures doubles as the mark that the grid is filled. While the page still counts no icons
    // it stays null, so a later ShowValues tries again.
    if (m_Pictures != nullptr || node == nullptr || m_Page.GetIconCount() <= 0)
        return;
    m_Pictures = std::make_unique<CNodePictures>(GetScaledIconSize(kIconBase));
    // Repaints the grid when the picture list reports a change, so items already added show their
    // new pictures.
    m_Pictures->SetOnChanged([this] { m_Icons->Refresh(); });
    m_Icons->SetImageList(&m_Pictures->GetImageList());
    CCellImageLists& lists = GetCellImageLists();
    for (int n = 0; n < m_Page.GetIconCount(); ++n) {
        // Two mappings: the node type and icon number give an index in the shared image lists, and
        // m_Pictures turns that into an index in the list the grid draws from.
        const int image = m_Pictures->GetImageIndex(lists.GetImageIndex(node->GetNodeType(), 0, n), 0);
        m_Icons->AppendItem(wxString::Format("%d", n), image);
    }
    const int current = m_Page.GetInitialIcon();
    // With five icons, 0 to 4 are selected and scrolled into view; -1 or 5 leaves the grid without
    // a selection from here.
    if (current >= 0 && current < m_Icons->GetItemCount()) {
        m_Icons->Select(current);
        m_Icons->EnsureVisible(current);
    }
}

// The icon is not read here, because the grid's selection handler has already passed it to the
// page.
void CCellNamePageWindow::ReadValues() {
    m_Page.m_strName = ToUtf8(m_Name->GetValue());
    m_Page.m_strDescription = ToUtf8(m_Description->GetValue());
}

// ---- Dynamic folder page -----------------------------------------------------------------------

CDynamicFolderPageWindow::CDynamicFolderPageWindow(wxWindow* parent, CDynamicFolderPropPage& page)
    : CPageWindow(parent, CDynamicFolderPropPage::kDialogId), m_Page(page) {
    auto* controls = new wxBoxSizer(wxVERTICAL);
    // wxRB_GROUP starts a new group and the next radio button joins it, so choosing one clears the
    // other.
    m_Local = new wxRadioButton(this, CDynamicFolderPropPage::kLocalRadioId, "Local Folder", wxDefaultPosition,
                                wxDefaultSize, wxRB_GROUP);
    m_Server =
        new wxRadioButton(this, CDynamicFolderPropPage::kServerRadioId, "Server Folder (Uses Protocol Connection)");
    controls->Add(m_Local, 0, wxBOTTOM, 4);
    controls->Add(m_Server, 0, wxBOTTOM, 8);
    m_PathLabel = new wxStaticText(this, CDynamicFolderPropPage::kPathLabelId, ToWx(m_Page.GetPathLabel()));
    controls->Add(m_PathLabel);
    auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
    m_Path = new wxTextCtrl(this, CDynamicFolderPropPage::kPathId);
    m_Browse = new wxButton(this, CDynamicFolderPropPage::kBrowseId, "&Browse");
    pathRow->Add(m_Path, 1, wxRIGHT, 6);
    pathRow->Add(m_Browse);
    controls->Add(pathRow, 0, wxEXPAND | wxBOTTOM, 8);
    controls->Add(new wxStaticText(this, dialog_label::kFolderDefaultExtensions, "Default Extensions"));
    m_Include = new wxTextCtrl(this, CDynamicFolderPropPage::kIncludeId);
    controls->Add(m_Include, 0, wxEXPAND | wxBOTTOM, 6);
    controls->Add(new wxStaticText(this, dialog_label::kFolderExcludeExtensions, "Exclude Extensions"));
    m_Exclude = new wxTextCtrl(this, CDynamicFolderPropPage::kExcludeId);
    controls->Add(m_Exclude, 0, wxEXPAND);
    SetSizer(BannerPage(this, controls));

    // Both buttons are created even when the page offers no choice and are then only hidden, so
    // their pointers are valid everywhere in this class.
    m_Local->Show(m_Page.ShowsModeChoice());
    m_Server->Show(m_Page.ShowsModeChoice());
    // The page changes its mode first; EnablePath then asks it whether the path can be edited in
    // that mode.
    m_Local->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        m_Page.OnLocalFolder();
        EnablePath();
    });
    m_Server->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        m_Page.OnServerFolder();
        EnablePath();
    });
    m_Page.m_PickFolder = MakeFolderPicker(this);
    m_Browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The typed text goes to the page before browsing. Otherwise ShowValues would put the
        // page's older values back over unsaved edits, in the extension fields too.
        ReadValues();
        m_Page.OnBrowse();
        ShowValues();
    });
}

// The picker uses this window as its dialog's parent, so the page must not keep it any longer than
// the window exists.
CDynamicFolderPageWindow::~CDynamicFolderPageWindow() { m_Page.m_PickFolder = nullptr; }

void CDynamicFolderPageWindow::EnablePath() {
    const bool enabled = m_Page.IsPathEnabled();
    m_PathLabel->Enable(enabled);
    m_Path->Enable(enabled);
    m_Browse->Enable(enabled);
}

void CDynamicFolderPageWindow::ShowValues() {
    m_PathLabel->SetLabel(ToWx(m_Page.GetPathLabel()));
    // Mode 1 is the local folder and 2 the server folder; the hidden buttons are left alone when
    // there is no choice to show.
    if (m_Page.ShowsModeChoice()) {
        m_Local->SetValue(m_Page.m_nMode == 1);
        m_Server->SetValue(m_Page.m_nMode == 2);
    }
    m_Path->ChangeValue(ToWx(m_Page.m_strPath));
    m_Include->ChangeValue(ToWx(m_Page.m_strInclude));
    m_Exclude->ChangeValue(ToWx(m_Page.m_strExclude));
    // Comes with every refresh, since the page's mode may have changed since the last one.
    EnablePath();
}

// The mode is missing here because the radio button handlers report it to the page at once.
void CDynamicFolderPageWindow::ReadValues() {
    m_Page.m_strPath = ToUtf8(m_Path->GetValue());
    m_Page.m_strInclude = ToUtf8(m_Include->GetValue());
    m_Page.m_strExclude = ToUtf8(m_Exclude->GetValue());
}

// ---- URL page ----------------------------------------------------------------------------------

CUrlPageWindow::CUrlPageWindow(wxWindow* parent, CUrlPropPage& page)
    : CPageWindow(parent, CUrlPropPage::kDialogId), m_Page(page) {
    auto* controls = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, dialog_label::kUrlAddress, "URL "), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_Address = new wxTextCtrl(this, CUrlPropPage::kAddressId);
    row->Add(m_Address, 1, wxRIGHT, 6);
    auto* browse = new wxButton(this, CUrlPropPage::kBrowseId, "Browse");
    row->Add(browse);
    controls->Add(row, 0, wxEXPAND);
    SetSizer(BannerPage(this, controls));
    // Reads before browsing and shows afterwards, as the folder page does, so an address just
    // typed is not lost.
    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        ReadValues();
        m_Page.OnBrowse();
        ShowValues();
    });
}

void CUrlPageWindow::ShowValues() { m_Address->ChangeValue(ToWx(m_Page.m_strAddress)); }

void CUrlPageWindow::ReadValues() { m_Page.m_strAddress = ToUtf8(m_Address->GetValue()); }

// ---- Makers ------------------------------------------------------------------------------------

std::map<std::string, PageWindowMaker> BuiltinPageWindowMakers() {
    std::map<std::string, PageWindowMaker> makers;
    makers[page_kind::kName] = MakePageWindowMaker<CCellNamePage, CCellNamePageWindow>();
    makers[page_kind::kDynamicFolder] = MakePageWindowMaker<CDynamicFolderPropPage, CDynamicFolderPageWindow>();
    makers[page_kind::kUrl] = MakePageWindowMaker<CUrlPropPage, CUrlPageWindow>();
    AddMachinePageWindows(makers);
    AddSchedulePageWindows(makers);
    // A plugin page makes its own window. The cast checks that the model really is a CPluginPage;
    // for another type the maker returns null, so callers must expect a null window.
    makers[page_kind::kPlugin] = [](wxWindow* book, CPropertyPageModel& page) -> wxWindow* {
        auto* plugin = dynamic_cast<CPluginPage*>(&page);
        return plugin != nullptr ? static_cast<wxWindow*>(plugin->CreatePageWindow(book)) : nullptr;
    };
    AddCommandPageWindowMakers(makers);
    return makers;
}
