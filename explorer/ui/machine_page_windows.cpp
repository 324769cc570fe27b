/*
 * Builds the controls of three property pages and copies values between them and the page models,
 * which hold the state and do the work. On the machine page one table drives the making, filling
 * and reading of the text boxes, so the three cannot drift apart. The page with the two message
 * lists reads nothing back: its buttons and row activations call the model, and both lists are
 * then filled from it again. The makers registered at the end tie each page kind to its model and
 * window.
 */
#include "explorer/ui/machine_page_windows.h"

#include <wx/bmpbndl.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "explorer/machine_pages.h"
#include "explorer/ui/node_page_windows.h"
#include "explorer/ui/wx_text.h"
#include "foundation/resource_strings.h"
#include "resources/dialog_labels.h"
#include "resources/image_table.h"
#include "resources/window_strings.h"

using explorer_ui::ToUtf8;
using explorer_ui::ToWx;

namespace {

using P = CMachinePropPage;

// The text boxes of the machine page, in their order, with the member each shows.
struct TextField {
    int id;
    const char* label;
    // A pointer to member, applied as m_Page.*member, lets one loop read and write different
    // strings of the page.
    std::string CMachinePropPage::*member;
};
// The order matters beyond the layout: the label ids are counted up in step with it, so moving a
// line gives its label, and those it passes, another id.
constexpr TextField kTextFields[] = {
    {P::kMessageStartId, "Message Start", &P::m_strMessageStart},
    {P::kMessageEndId, "Message End", &P::m_strMessageEnd},
    {P::kCommentStartId, "Remote Comment Start", &P::m_strCommentStart},
    {P::kCommentEndId, "Remote Comment End", &P::m_strCommentEnd},
    {P::kParaDelimiterId, "Parameter Delimiter", &P::m_strParaDelimiter},
    {P::kLineNumberCharId, "Line Number Character", &P::m_strLineNumberChar},
    {P::kCancelId, "Cancel Command", &P::m_strCancel},
    {P::kDelayId, "Send Delay", &P::m_strDelay},
    {P::kDirFormatId, "Directory Format", &P::m_strDirFormat},
    {P::kErrLogFileId, "Error Log File", &P::m_strErrLogFile},
};

// One column as wide as the list's client area.
void FitColumn(wxListCtrl& list) {
    // The lower bound serves a list that has no real size yet: a client width of 20 gives a column
    // of 60 pixels, a width of 180 gives 180.
    if (list.GetColumnCount() > 0)
        list.SetColumnWidth(0, std::max(list.GetClientSize().GetWidth(), 60));
}

wxBitmap MessagePageBitmap(uint32_t id, wxSize size) {
    // An id without a picture gives an empty bitmap.
    const EmbeddedImage* image = FindProgramImage(id);
    return image != nullptr ? wxBitmapBundle::FromSVG(image->svg, size).GetBitmap(size) : wxBitmap();
}

// Report mode with a single column and no header looks like a plain list. Single selection fits
// the callers, which act on one row at a time.
wxListCtrl* MakeMessageList(wxWindow* parent, int id) {
    auto* list = new wxListCtrl(parent, id, wxDefaultPosition, parent->FromDIP(wxSize(180, 200)),
                                wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxBORDER_THEME);
    list->InsertColumn(0, wxEmptyString, wxLIST_FORMAT_LEFT);
    // Skip lets the list's own size handling run as well.
    list->Bind(wxEVT_SIZE, [list](wxSizeEvent& event) {
        FitColumn(*list);
        event.Skip();
    });
    return list;
}

// Row i shows rows[i], so a row number of the list can be passed to the model as it is. Emptying
// the list drops its focus and selection; a caller that needs them must set them again.
void FillList(wxListCtrl& list, const std::vector<MessageRow>& rows) {
    list.Freeze();
    list.DeleteAllItems();
    for (size_t i = 0; i < rows.size(); ++i)
        list.InsertItem(static_cast<long>(i), NameToWx(rows[i].text), 0);  // log lines hold names
    // Fitted after the rows are in, since a vertical scroll bar they bring may narrow the client
    // area.
    FitColumn(list);
    list.Thaw();
}

}  // namespace

// ---- Machine page ------------------------------------------------------------------------------

CMachinePageWindow::CMachinePageWindow(wxWindow* parent, CMachinePropPage& page)
    : CPageWindow(parent, CMachinePropPage::kDialogId), m_Page(page) {
    // The columns are the label, the text box and an extra cell for a unit, button or check box.
    // Each field must add exactly three cells, or all later rows shift sideways; that is why a
    // field without an extra gets a spacer.
    auto* grid = new wxFlexGridSizer(3, FromDIP(4), FromDIP(6));
    grid->AddGrowableCol(1, 1);
    int labelId = dialog_label::kMachineFieldRows;
    for (const TextField& field : kTextFields) {
        grid->Add(new wxStaticText(this, labelId++, field.label), 0, wxALIGN_CENTER_VERTICAL);
        auto* text = new wxTextCtrl(this, field.id);
        // Wide enough for the usual escaped sequences (a directory format is some 30 characters).
        text->SetMinSize(wxSize(text->GetTextExtent(wxString('0', 36)).x, -1));
        // The validator has no string of its own to fill: it only filters what is typed, and the
        // value still travels through ShowValues and ReadValues.
        if (field.id == CMachinePropPage::kDelayId)
            text->SetValidator(wxTextValidator(wxFILTER_DIGITS));
        // The window owns its child boxes; the map only finds them again by id.
        m_Texts[field.id] = text;
        grid->Add(text, 1, wxEXPAND);
        if (field.id == CMachinePropPage::kDelayId) {
            grid->Add(new wxStaticText(this, dialog_label::kMachineMilliseconds, "Milliseconds"), 0,
                      wxALIGN_CENTER_VERTICAL);
        } else if (field.id == CMachinePropPage::kErrLogFileId) {
            auto* browse = new wxButton(this, CMachinePropPage::kBrowseId, "Browse");
            // What the user has typed goes to the model first, because ShowValues refills every
            // box and would otherwise put the older values back.
            browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
                ReadValues();
                m_Page.OnBrowse();
                ShowValues();
            });
            grid->Add(browse);
        } else if (field.id == CMachinePropPage::kCancelId) {
            m_MultipleTasks = new wxCheckBox(this, CMachinePropPage::kMultipleTasksId, "Multiple Commands");
            grid->Add(m_MultipleTasks, 0, wxALIGN_CENTER_VERTICAL);
        } else {
            grid->AddSpacer(0);
        }
    }
    SetSizer(BannerPage(this, grid));
}

// The constructor must have made a box for each table entry, as a missing id would give a null
// pointer here. ChangeValue, unlike SetValue, sends no text event, so filling the page does not
// look like typing.
void CMachinePageWindow::ShowValues() {
    for (const TextField& field : kTextFields)
        m_Texts[field.id]->ChangeValue(ToWx(m_Page.*field.member));
    m_MultipleTasks->SetValue(m_Page.m_bMultipleTasks);
}

// The texts are copied as they stand, the delay included, which stays a string; nothing is checked
// or converted to a number here.
void CMachinePageWindow::ReadValues() {
    for (const TextField& field : kTextFields)
        m_Page.*field.member = ToUtf8(m_Texts[field.id]->GetValue());
    m_Page.m_bMultipleTasks = m_MultipleTasks->GetValue();
}

// ---- Message Manager page ----------------------------------------------------------------------

CMachineErrorPageWindow::CMachineErrorPageWindow(wxWindow* parent, CMachineErrorPage& page)
    : CPageWindow(parent, CMachineErrorPage::kDialogId), m_Page(page) {
    m_Library = MakeMessageList(this, CMachineErrorPage::kLibraryListId);
    m_Current = MakeMessageList(this, CMachineErrorPage::kCurrentListId);
    using E = CMachineErrorPage;
    const wxSize picture = FromDIP(wxSize(16, 16));
    // The list has one picture, which is why FillList gives each row image 0. SetImageList leaves
    // the ownership with this window, so one image list can serve both lists.
    m_Images = std::make_unique<wxImageList>(picture.x, picture.y, true, 1);
    m_Images->Add(MessagePageBitmap(E::kMessageImageId, picture));
    for (wxListCtrl* list : {m_Library, m_Current})
        list->SetImageList(m_Images.get(), wxIMAGE_LIST_SMALL);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    struct ButtonDef {
        int id;
        uint32_t icon;
        uint32_t tip;
    };
    // The buttons stand from top to bottom in this order.
    for (const ButtonDef& def : {ButtonDef{E::kAddId, E::kAddIconId, window_string::kAddTip},
                                 ButtonDef{E::kRemoveId, E::kRemoveIconId, window_string::kRemoveTip},
                                 ButtonDef{E::kAddAllId, E::kAddAllIconId, window_string::kAddAllTip},
                                 ButtonDef{E::kRemoveAllId, E::kRemoveAllIconId, window_string::kRemoveAllTip}}) {
        auto* button = new wxBitmapButton(this, def.id, MessagePageBitmap(def.icon, picture));
        button->SetToolTip(ToWx(LoadResourceString(def.tip)));
        buttons->Add(button, 0, wxEXPAND | wxBOTTOM, 4);
    }
    // The sizer only places the list, which is already a child of this window.
    auto column = [this](int labelId, const char* label, wxListCtrl* list) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(this, labelId, label));
        sizer->Add(list, 1, wxEXPAND);
        return sizer;
    };
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Both list columns have proportion 1 and share the spare width equally, while the buttons
    // between them keep their own.
    row->Add(column(dialog_label::kMachineLibrary, "Message Library", m_Library), 1, wxEXPAND);
    row->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 6);
    row->Add(column(dialog_label::kMachineCurrent, "Current Messages", m_Current), 1, wxEXPAND);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(row, 1, wxEXPAND | wxALL, 4);
    SetSizer(outer);

    // Wraps an action in an event handler that runs it and then shows the model's new state. The
    // action is copied into the handler, since the local lambdas are gone once the constructor
    // returns.
    auto refreshAfter = [this](auto action) {
        return [this, action](auto&) {
            action();
            ShowValues();
        };
    };
    // Button events travel up from the child to this window, so they are bound here by id. With no
    // row focused or selected the model is called with -1.
    Bind(wxEVT_BUTTON, refreshAfter([this] { m_Page.OnAddMessage(FocusedRow(*m_Library)); }),
         CMachineErrorPage::kAddId);
    Bind(wxEVT_BUTTON, refreshAfter([this] { m_Page.OnRemoveMessage(FocusedRow(*m_Current)); }),
         CMachineErrorPage::kRemoveId);
    Bind(wxEVT_BUTTON, refreshAfter([this] { m_Page.OnAddAllMessages(); }), CMachineErrorPage::kAddAllId);
    Bind(wxEVT_BUTTON, refreshAfter([this] { m_Page.OnRemoveAllMessages(); }), CMachineErrorPage::kRemoveAllId);
    // An activated row comes with the event, so the focus is not asked for.
    m_Library->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) {
        m_Page.OnAddMessage(static_cast<int>(event.GetIndex()));
        ShowValues();
    });
    m_Current->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) {
        m_Page.OnRemoveMessage(static_cast<int>(event.GetIndex()));
        ShowValues();
    });
}

// Members are destroyed before the base class destroys the child windows, so without this the
// lists would still point to a deleted image list.
CMachineErrorPageWindow::~CMachineErrorPageWindow() {
    // The lists let go of the image list before it goes.
    m_Library->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    m_Current->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
}

// The search from -1 starts at the first row. A list can have a selected row without a focused
// one, hence the second try.
int CMachineErrorPageWindow::FocusedRow(const wxListCtrl& list) {
    long row = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (row < 0)
        row = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return static_cast<int>(row);
}

void CMachineErrorPageWindow::ShowValues() {
    // The library's rows never change: the row the user is on stays chosen when the lists are
    // filled again, so a second ">" on it is answered as the first.
    const int libraryRow = FocusedRow(*m_Library);
    // The row had to be read before this call, which empties the list. If row 3 was focused, row 3
    // is focused and selected again below, provided the list still has that many rows.
    FillList(*m_Library, m_Page.GetLibrary());
    if (libraryRow >= 0 && libraryRow < m_Library->GetItemCount())
        m_Library->SetItemState(libraryRow, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED,
                                wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
    // No row is chosen again here: after a removal the same index may hold another message.
    FillList(*m_Current, m_Page.GetCurrent());
}

// ---- Format Message page -----------------------------------------------------------------------

CMachineUserErrorPageWindow::CMachineUserErrorPageWindow(wxWindow* parent, CMachineUserErrorPage& page)
    : CPageWindow(parent, CMachineUserErrorPage::kDialogId), m_Page(page) {
    auto* controls = new wxBoxSizer(wxVERTICAL);
    // The message's name (or that none was chosen) is a plain label: nothing to edit, select or
    // give the focus to.
    m_Name = new wxStaticText(this, CMachineUserErrorPage::kNameId, wxEmptyString);
    controls->Add(m_Name, 0, wxEXPAND | wxBOTTOM, 6);
    // The width of -1 leaves the width to the sizer; only the height is asked for.
    m_Text = new wxTextCtrl(this, CMachineUserErrorPage::kTextId, wxEmptyString, wxDefaultPosition,
                            FromDIP(wxSize(-1, 140)), wxTE_MULTILINE | wxTE_PROCESS_ENTER | wxVSCROLL);
    controls->Add(m_Text, 1, wxEXPAND);
    SetSizer(BannerPage(this, controls));
}

void CMachineUserErrorPageWindow::ShowValues() {
    // SetLabelText shows an ampersand in the name as it is, where SetLabel would take it for a
    // shortcut mark. The new text may need another size, so the page is laid out again.
    m_Name->SetLabelText(ToWx(m_Page.m_strName));
    Layout();
    m_Text->ChangeValue(ToWx(m_Page.m_strText));
    // The text is filled in either way; the model only decides whether it can be edited.
    m_Text->Enable(m_Page.IsTextEnabled());
}

// Only the text is read back, as the name cannot be edited.
void CMachineUserErrorPageWindow::ReadValues() { m_Page.m_strText = ToUtf8(m_Text->GetValue()); }

// ---- Makers ------------------------------------------------------------------------------------

void AddMachinePageWindows(std::map<std::string, PageWindowMaker>& makers) {
    // The window class must be the one whose constructor takes that model. An entry already
    // present for the same kind is replaced.
    makers[page_kind::kMachine] = MakePageWindowMaker<CMachinePropPage, CMachinePageWindow>();
    makers[page_kind::kMachineError] = MakePageWindowMaker<CMachineErrorPage, CMachineErrorPageWindow>();
    makers[page_kind::kMachineUserError] = MakePageWindowMaker<CMachineUserErrorPage, CMachineUserErrorPageWindow>();
}
