/*
 * Builds the wxWidgets controls for a command's four wizard pages and moves values between them
 * and the page models. On the command and paths pages ShowValues copies the model into the
 * controls and ReadValues copies it back. Radio buttons and the chain page's lists tell the model
 * about each choice as it happens, so ReadValues does not cover them. The chain page lets the
 * model change its protocol list first and then redraws both lists from it. The start page only
 * shows text taken once at construction. The function at the end registers a maker for each window
 * under its page kind.
 */
#include "explorer/ui/command_page_windows.h"

#include <wx/bmpbndl.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>

#include "celltree/node_images.h"
#include "explorer/command_pages.h"
#include "explorer/ui/node_page_windows.h"
#include "explorer/ui/wx_text.h"
#include "resources/dialog_labels.h"
#include "resources/image_table.h"

using explorer_ui::ToUtf8;
using explorer_ui::ToWx;

namespace {

// Layer images of the chain page: the strip holds this many cells side by side.
constexpr int kLayerStripCells = 19;
// GetScaledIconSize is given the base, and its result is capped at the limit, so a layer icon is
// at most 32 pixels square.
constexpr int kLayerIconBase = 24;
constexpr int kLayerIconLimit = 32;

// Renders an embedded SVG directly at the wanted pixel size, so nothing is stretched afterwards.
// An id without an image gives an invalid wxBitmap, and a caller that cuts pieces out of the
// result has to test IsOk first, as the layer strip does.
wxBitmap ProgramBitmap(uint32_t id, wxSize size) {
    const EmbeddedImage* image = FindProgramImage(id);
    return image != nullptr ? wxBitmapBundle::FromSVG(image->svg, size).GetBitmap(size) : wxBitmap();
}

}  // namespace

// ---- Command page ------------------------------------------------------------------------------

CCellProtHeadPageWindow::CCellProtHeadPageWindow(wxWindow* parent, CCellProtHeadPage& page)
    : CPageWindow(parent, CCellProtHeadPage::kDialogId), m_Page(page) {
    using P = CCellProtHeadPage;
    auto* controls = new wxBoxSizer(wxVERTICAL);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);

    auto* direction = new wxStaticBoxSizer(wxVERTICAL, this, "Direction");
    direction->GetStaticBox()->SetId(dialog_label::kProtocolHeaderDirectionFrame);
    // kSendId has to stay the first entry: the loop below gives wxRB_GROUP to that id, and the
    // buttons after it join the group it opens.
    const std::pair<int, const char*> directions[] = {
        {P::kSendId, "Send to Machine"}, {P::kReceiveId, "Receive from Machine"}, {P::kOtherId, "Other"}};
    for (const auto& [id, label] : directions) {
        auto* radio = new wxRadioButton(direction->GetStaticBox(), id, label, wxDefaultPosition, wxDefaultSize,
                                        id == P::kSendId ? wxRB_GROUP : 0);
        direction->Add(radio, 0, wxALL, 2);
        m_Radios[id] = radio;
    }
    auto* icon = new wxStaticBoxSizer(wxVERTICAL, this, "Icon");
    icon->GetStaticBox()->SetId(dialog_label::kProtocolHeaderIconFrame);
    // The labels run parallel to kIconIds. The same index 0 to 3 is later passed to ChooseIcon, so
    // a new order here needs the same order there.
    const char* iconLabels[] = {"Default Icon", "Green Icon", "Yellow Icon", "Red Icon"};
    for (int n = 0; n < 4; ++n) {
        auto* radio = new wxRadioButton(icon->GetStaticBox(), P::kIconIds[n], iconLabels[n], wxDefaultPosition,
                                        wxDefaultSize, n == 0 ? wxRB_GROUP : 0);
        icon->Add(radio, 0, wxALL, 2);
        m_Radios[P::kIconIds[n]] = radio;
    }
    columns->Add(direction, 1, wxEXPAND | wxRIGHT, 6);
    columns->Add(icon, 1, wxEXPAND);
    controls->Add(columns, 0, wxEXPAND | wxBOTTOM, 6);

    const std::pair<int, const char*> checks[] = {{P::kStartupId, "Startup automatically"},
                                                  {P::kClientCommandId, "Enable client command"},
                                                  {P::kInvisibleId, "Command invisible"},
                                                  {P::kSeparatorId, "Add a separator bar"},
                                                  {P::kMachineErrorsId, "Send Machine Errors"}};
    // A click only marks the page as modified. The state of the box itself reaches the model
    // later, through ReadValues.
    for (const auto& [id, label] : checks) {
        auto* box = new wxCheckBox(this, id, label);
        controls->Add(box, 0, wxBOTTOM, 3);
        m_Checks[id] = box;
        box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_Page.MarkModified(); });
    }
    controls->Add(new wxStaticText(this, dialog_label::kProtocolHeaderRemoteRequest, "Remote Request"), 0, wxTOP, 4);
    m_RemoteRequest = new wxTextCtrl(this, P::kRemoteRequestId);
    controls->Add(m_RemoteRequest, 0, wxEXPAND);
    SetSizer(BannerPage(this, controls));

    // Radio choices go to the model at once, which is why ReadValues has no radio code. The second
    // number is the direction value the model receives: 1 for send, 2 for receive, 0 for other. It
    // is copied into the lambda under a new name because a structured binding cannot be captured
    // directly in C++17.
    for (const auto& [id, direction] : {std::pair{P::kSendId, 1}, {P::kReceiveId, 2}, {P::kOtherId, 0}})
        m_Radios[id]->Bind(wxEVT_RADIOBUTTON,
                           [this, value = direction](wxCommandEvent&) { m_Page.ChooseDirection(value); });
    for (int n = 0; n < 4; ++n)
        m_Radios[P::kIconIds[n]]->Bind(wxEVT_RADIOBUTTON, [this, n](wxCommandEvent&) { m_Page.ChooseIcon(n); });
    // Only the user's typing changes the page (ChangeValue sends no event).
    m_RemoteRequest->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { m_Page.MarkModified(); });
}

// Fills the controls without marking the page as modified: SetValue on radio buttons and check
// boxes sends no click event, and ChangeValue sends no text event.
void CCellProtHeadPageWindow::ShowValues() {
    using P = CCellProtHeadPage;
    // The map is indexed by control id, and operator[] would insert a null pointer for an unknown
    // one. The model therefore has to return an id that the constructor created. Setting one
    // button clears the others of its group.
    m_Radios[m_Page.GetDirectionRadio()]->SetValue(true);
    m_Radios[m_Page.GetIconRadio()]->SetValue(true);
    m_Checks[P::kStartupId]->SetValue(m_Page.m_bStartup);
    m_Checks[P::kClientCommandId]->SetValue(m_Page.m_bClientCommand);
    m_Checks[P::kInvisibleId]->SetValue(m_Page.m_bInvisible);
    m_Checks[P::kSeparatorId]->SetValue(m_Page.m_bSeparator);
    m_Checks[P::kMachineErrorsId]->SetValue(m_Page.m_bMachineErrors);
    m_RemoteRequest->ChangeValue(ToWx(m_Page.m_strRemoteRequest));
}

// Copies back just the check boxes and the request text. Direction and icon are already in the
// model through ChooseDirection and ChooseIcon.
void CCellProtHeadPageWindow::ReadValues() {
    using P = CCellProtHeadPage;
    m_Page.m_bStartup = m_Checks[P::kStartupId]->GetValue();
    m_Page.m_bClientCommand = m_Checks[P::kClientCommandId]->GetValue();
    m_Page.m_bInvisible = m_Checks[P::kInvisibleId]->GetValue();
    m_Page.m_bSeparator = m_Checks[P::kSeparatorId]->GetValue();
    m_Page.m_bMachineErrors = m_Checks[P::kMachineErrorsId]->GetValue();
    m_Page.m_strRemoteRequest = ToUtf8(m_RemoteRequest->GetValue());
}

// ---- Paths page --------------------------------------------------------------------------------

CProtHeadPathsPageWindow::CProtHeadPathsPageWindow(wxWindow* parent, CProtHeadPathsPage& page)
    : CPageWindow(parent, CProtHeadPathsPage::kDialogId), m_Page(page) {
    using P = CProtHeadPathsPage;
    auto* grid = new wxFlexGridSizer(3, wxSize(6, 4));
    grid->AddGrowableCol(1);
    // The row labels take consecutive ids from this base in the order of the row calls below: the
    // first label gets the base, the eighth gets base + 7. Adding or moving a row shifts the ids
    // of the labels after it.
    int labelId = dialog_label::kProtocolHeaderPathRows;
    // Adds one grid row of label, text box and Browse button. A browseId of 0 means no button, and
    // an empty spacer then fills the third cell. Without it the next label would slide into this
    // row, since the grid places its items three to a row.
    auto row = [&](const char* label, int id, int browseId) {
        grid->Add(new wxStaticText(this, labelId++, label), 0, wxALIGN_CENTER_VERTICAL);
        auto* text = new wxTextCtrl(this, id);
        grid->Add(text, 1, wxEXPAND);
        if (browseId != 0)
            grid->Add(new wxButton(this, browseId, "Browse", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT));
        else
            grid->AddSpacer(0);
        return text;
    };
    row("Default Directory", P::kDefaultDirectoryId, P::kBrowseDefaultDirectoryId);
    row("Default File", P::kDefaultFileId, P::kBrowseDefaultFileId);
    row("Default Extension(s)", P::kDefaultExtensionsId, 0);
    row("Exclude Extension(s)", P::kExcludeExtensionsId, 0);
    row("Backup Directory", P::kBackupDirectoryId, P::kBrowseBackupDirectoryId);
    row("Backup Extension", P::kBackupExtensionId, 0);
    wxTextCtrl* number = row("Number of Backup Files", P::kBackupNumId, 0);
    // The validator rejects typed characters that are not digits. The model still holds the number
    // as a string, and an empty box is accepted.
    number->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    row("Error Log File", P::kErrorLogId, P::kBrowseErrorLogId);

    auto* controls = new wxBoxSizer(wxVERTICAL);
    controls->Add(grid, 0, wxEXPAND | wxBOTTOM, 6);
    for (const auto& [id, label] : {std::pair{P::kAppendId, "Append"},
                                    {P::kSearchSubdirectoriesId, "Search Subdirectories"},
                                    {P::kSendAllFilesId, "Send all found files"}})
        controls->Add(new wxCheckBox(this, id, label), 0, wxBOTTOM, 3);
    controls->Add(new wxStaticText(this, dialog_label::kProtocolHeaderExtensionNote,
                                   "Note: all extension lists are separated by semicolon \";\""),
                  0, wxTOP, 6);
    SetSizer(BannerPage(this, controls));

    // The model opens its folder dialogs through this callback, which is made for this window. The
    // destructor takes it away again.
    m_Page.m_PickFolder = MakeFolderPicker(this);
    // Runs a browse action and then refills every control from the model. An action therefore has
    // to call ReadValues first, or the refill would replace text the user has typed but the model
    // has not yet received.
    auto bind = [this](int id, std::function<void()> action) {
        FindWindow(id)->Bind(wxEVT_BUTTON, [this, action](wxCommandEvent&) {
            action();
            ShowValues();
        });
    };
    bind(P::kBrowseBackupDirectoryId, [this] {
        ReadValues();
        m_Page.OnBrowseBackupDirectory();
    });
    // Only the default directory's own text is taken, so the boxes are refilled from the page only
    // once a folder is chosen: a cancelled picker leaves what was typed in the others.
    FindWindow(P::kBrowseDefaultDirectoryId)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The real picker is wrapped for the length of one call, to learn whether it returned
        // true. The model's function gives no such result here. A missing picker counts as
        // cancelled, because the && stops before the call.
        const FolderPickerFunction picker = m_Page.m_PickFolder;
        bool chosen = false;
        m_Page.m_PickFolder = [&picker, &chosen](const std::string& initial, std::string* folder) {
            chosen = picker && picker(initial, folder);
            return chosen;
        };
        m_Page.OnBrowseDefaultDirectory(ToUtf8(Text(CProtHeadPathsPage::kDefaultDirectoryId)->GetValue()));
        // The wrapper refers to local variables of this handler, so the real picker has to be back
        // in place before the handler returns.
        m_Page.m_PickFolder = picker;
        if (chosen)
            ShowValues();
    });
    bind(P::kBrowseErrorLogId, [this] {
        ReadValues();
        m_Page.OnBrowseErrorLog();
    });
    bind(P::kBrowseDefaultFileId, [this] {
        ReadValues();
        m_Page.OnBrowseDefaultFile();
    });
}

// The page model is only referenced and can outlive the window, so it must not keep a picker made
// for a window that is gone.
CProtHeadPathsPageWindow::~CProtHeadPathsPageWindow() { m_Page.m_PickFolder = nullptr; }

// Finds the control by id among this window's children. The result is null when no control has the
// id or when it is not a text box. ShowValues and ReadValues use it unchecked, so the ids they
// pass must belong to boxes made in the constructor.
wxTextCtrl* CProtHeadPathsPageWindow::Text(int id) const { return dynamic_cast<wxTextCtrl*>(FindWindow(id)); }

wxCheckBox* CProtHeadPathsPageWindow::Check(int id) const { return dynamic_cast<wxCheckBox*>(FindWindow(id)); }

// One table serves both directions of copying, so a new text field needs a row in the constructor
// and an entry here. The pointers lead straight into the page model, which means writing through
// them changes the page even though this method is const.
std::vector<std::pair<int, std::string*>> CProtHeadPathsPageWindow::TextFields() const {
    using P = CProtHeadPathsPage;
    return {{P::kDefaultDirectoryId, &m_Page.m_strDefaultDirectory},
            {P::kDefaultFileId, &m_Page.m_strDefaultFile},
            {P::kDefaultExtensionsId, &m_Page.m_strDefaultExtensions},
            {P::kExcludeExtensionsId, &m_Page.m_strExcludeExtensions},
            {P::kBackupDirectoryId, &m_Page.m_strBackupDirectory},
            {P::kBackupExtensionId, &m_Page.m_strBackupExtension},
            {P::kBackupNumId, &m_Page.m_strBackupNum},
            {P::kErrorLogId, &m_Page.m_strErrorLog}};
}

// Works like TextFields, for the boolean values. Each id must belong to a check box the
// constructor has created.
std::vector<std::pair<int, bool*>> CProtHeadPathsPageWindow::CheckFields() const {
    using P = CProtHeadPathsPage;
    return {{P::kAppendId, &m_Page.m_bAppend},
            {P::kSearchSubdirectoriesId, &m_Page.m_bSearchSubdirectories},
            {P::kSendAllFilesId, &m_Page.m_bSendAllFiles}};
}

// Overwrites every box with the model's value, so text not yet read by ReadValues is lost.
// ChangeValue keeps the refill from sending text events.
void CProtHeadPathsPageWindow::ShowValues() {
    for (const auto& [id, text] : TextFields())
        Text(id)->ChangeValue(ToWx(*text));
    for (const auto& [id, value] : CheckFields())
        Check(id)->SetValue(*value);
}

void CProtHeadPathsPageWindow::ReadValues() {
    for (const auto& [id, text] : TextFields())
        *text = ToUtf8(Text(id)->GetValue());
    for (const auto& [id, value] : CheckFields())
        *value = Check(id)->GetValue();
}

// ---- Protocol chain page -----------------------------------------------------------------------

CCellProtocolPageWindow::CCellProtocolPageWindow(wxWindow* parent, CCellProtocolPage& page)
    : CPageWindow(parent, CCellProtocolPage::kDialogId), m_Page(page) {
    using P = CCellProtocolPage;
    // A scaled size of 24 stays 24, while 36 would be cut to 32.
    const int size = std::min(GetScaledIconSize(kLayerIconBase), kLayerIconLimit);
    m_Images = std::make_unique<wxImageList>(size, size, true, kLayerStripCells);
    // The strip is rendered at exactly the width of its cells. With a size of 24 it is 456 by 24
    // pixels, and cell 3 starts at x = 72.
    const wxBitmap strip = ProgramBitmap(P::kLayerStripId, wxSize(size * kLayerStripCells, size));
    // If the strip could not be loaded, bitmaps of the same size take the place of its cells. The
    // image list is still given 19 entries, and GetSubBitmap is never called on an invalid bitmap.
    for (int cell = 0; cell < kLayerStripCells; ++cell)
        m_Images->Add(strip.IsOk() ? strip.GetSubBitmap(wxRect(cell * size, 0, size, size)) : wxBitmap(size, size));

    auto list = [this](int id) {
        auto* control = new wxListCtrl(this, id, wxDefaultPosition, FromDIP(wxSize(170, 180)),
                                       wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxBORDER_THEME);
        // SetImageList leaves ownership with m_Images, whereas AssignImageList would hand it to
        // the control. Both lists share the one image list, so neither may own it.
        control->SetImageList(m_Images.get(), wxIMAGE_LIST_SMALL);
        // Report mode needs a column before it can show rows. The header is hidden, so the column
        // has no title.
        control->AppendColumn(wxEmptyString, wxLIST_FORMAT_LEFT, FromDIP(166));
        return control;
    };
    m_Library = list(P::kLibraryId);
    m_Chain = list(P::kChainId);
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(this, dialog_label::kProtocolHeaderObjectLibrary, "Object &Library"));
    left->Add(m_Library, 1, wxEXPAND);
    m_LibraryNote =
        new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, P::kLibraryNoteName);
    // The note starts hidden and takes no space in the layout. ShowValues reveals it when the
    // model has something to say.
    m_LibraryNote->Hide();
    left->Add(m_LibraryNote, 0, wxEXPAND | wxTOP, 4);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(new wxStaticText(this, dialog_label::kProtocolHeaderConfiguration, "&Current Configuration"));
    right->Add(m_Chain, 1, wxEXPAND);
    lists->Add(left, 1, wxEXPAND | wxRIGHT, 8);
    lists->Add(right, 1, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const wxSize buttonIcon = FromDIP(wxSize(16, 16));
    for (const auto& [id, icon] : {std::pair{P::kAddId, P::kAddIconId},
                                   {P::kRemoveId, P::kRemoveIconId},
                                   {P::kUpId, P::kUpIconId},
                                   {P::kDownId, P::kDownIconId}}) {
        auto* button = new wxBitmapButton(this, id, ProgramBitmap(static_cast<uint32_t>(icon), buttonIcon));
        buttons->Add(button, 0, wxRIGHT, 4);
    }
    auto* controls = new wxBoxSizer(wxVERTICAL);
    controls->Add(lists, 1, wxEXPAND | wxBOTTOM, 6);
    controls->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(controls, 1, wxEXPAND | wxALL, 4);
    SetSizer(outer);

    // Selections are written to the model as they happen, so its actions can work from the current
    // rows. While Fill runs, m_Filling blocks these handlers, because clearing and reselecting
    // rows sends the same events as a user's click.
    m_Library->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& event) {
        if (!m_Filling)
            m_Page.m_nLibrarySelection = static_cast<int>(event.GetIndex());
    });
    // -1 stands for no selection, and Fill leaves all rows unselected when it finds that value.
    m_Library->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) {
        if (!m_Filling)
            m_Page.m_nLibrarySelection = -1;
    });
    m_Chain->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& event) {
        if (!m_Filling)
            m_Page.m_nChainSelection = static_cast<int>(event.GetIndex());
    });
    m_Chain->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) {
        if (!m_Filling)
            m_Page.m_nChainSelection = -1;
    });
    // Activating a row, by double click or Enter, does the same as the button: a library row is
    // added, a chain row is removed.
    m_Library->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { Act(&CCellProtocolPage::OnAdd); });
    m_Chain->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { Act(&CCellProtocolPage::OnRemove); });
    FindWindow(P::kAddId)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Act(&CCellProtocolPage::OnAdd); });
    FindWindow(P::kRemoveId)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Act(&CCellProtocolPage::OnRemove); });
    FindWindow(P::kUpId)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Act(&CCellProtocolPage::OnUp); });
    FindWindow(P::kDownId)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Act(&CCellProtocolPage::OnDown); });
}

// The child lists are destroyed by the wxWindow base destructor, which runs after members such as
// m_Images are gone. Without these calls the lists would hold a dangling pointer in between.
CCellProtocolPageWindow::~CCellProtocolPageWindow() {
    // The lists let go of the image list before it goes.
    m_Library->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    m_Chain->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
}

// Every button and row activation passes through here. The model's method changes the chain and
// its selection numbers, and the refill then shows whatever it left, so the handlers never edit
// the list controls themselves.
void CCellProtocolPageWindow::Act(void (CCellProtocolPage::*action)()) {
    (m_Page.*action)();
    Fill();
}

void CCellProtocolPageWindow::ShowValues() {
    Fill();
    const wxString note = ToWx(m_Page.GetLibraryNote());
    // The second test finds a wrong visibility: empty() equals IsShown() when an empty note is
    // still shown (true, true) or a filled one is still hidden (false, false). The layout is
    // redone only if the text or the visibility has to change.
    if (note != m_LibraryNote->GetLabel() || note.empty() == m_LibraryNote->IsShown()) {
        m_LibraryNote->SetLabel(note);
        // The note is wrapped to the current width of the library list, so that a long sentence
        // does not widen the column.
        m_LibraryNote->Wrap(m_Library->GetSize().x);
        m_LibraryNote->Show(!note.empty());
        Layout();
    }
}

// Rebuilds both lists from scratch. The flag has to be set before the first DeleteAllItems and
// cleared after the last selection, or the events in between would write to the model's selection.
void CCellProtocolPageWindow::Fill() {
    m_Filling = true;
    // The library holds protocol objects and the chain holds unique_ptrs to them. The info
    // argument turns either kind of entry into a plain reference, so one loop fills both lists.
    // Rows keep the order of the model, which makes a row number usable as an index into it.
    auto fill = [](wxListCtrl* list, const auto& entries, auto info, int selection) {
        list->DeleteAllItems();
        long row = 0;
        for (const auto& entry : entries) {
            const CProtocolInfo& protocol = info(entry);
            list->InsertItem(row++, ToWx(protocol.Name), ProtocolLayerImage(protocol.LayerFlags));
        }
        // A selection outside the rows is ignored. With three rows, 0 to 2 are selected and
        // scrolled into view, while -1 or 3 leaves the list without a selection.
        if (selection >= 0 && selection < list->GetItemCount()) {
            list->SetItemState(selection, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            list->EnsureVisible(selection);
        }
    };
    fill(
        m_Library, m_Page.GetLibrary(), [](const CProtocolInfo& entry) -> const CProtocolInfo& { return entry; },
        m_Page.m_nLibrarySelection);
    fill(
        m_Chain, m_Page.GetChain(),
        [](const std::unique_ptr<CProtocolInfo>& entry) -> const CProtocolInfo& { return *entry; },
        m_Page.m_nChainSelection);
    m_Filling = false;
}

// ---- Start page --------------------------------------------------------------------------------

CCellProtStartWindow::CCellProtStartWindow(wxWindow* parent, CCellProtStart& page)
    : CPageWindow(parent, CCellProtStart::kDialogId) {
    auto* controls = new wxBoxSizer(wxVERTICAL);
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
    // The equal stretch spacers above and below keep the text centred vertically when the page
    // grows.
    frame->AddStretchSpacer();
    // The page's text is read here and not refreshed later, so this window keeps no reference to
    // its model.
    frame->Add(new wxStaticText(frame->GetStaticBox(), CCellProtStart::kTextId, ToWx(page.GetShownText()),
                                wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL),
               0, wxEXPAND | wxALL, 8);
    frame->AddStretchSpacer();
    controls->Add(frame, 1, wxEXPAND | wxBOTTOM, 6);
    auto* notice = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
    notice->Add(new wxStaticText(notice->GetStaticBox(), CCellProtStart::kNoticeId,
                                 "The following pages belong to the protocol objects of this chain."),
                0, wxALL, 4);
    controls->Add(notice, 0, wxEXPAND);
    SetSizer(BannerPage(this, controls));
}

// ---- Makers ------------------------------------------------------------------------------------

void AddCommandPageWindowMakers(std::map<std::string, PageWindowMaker>& makers) {
    // Each maker ties a page model type to its window type, and the two have to match. Assigning
    // through operator[] replaces a maker already registered for the same kind.
    makers[page_kind::kCommandHead] = MakePageWindowMaker<CCellProtHeadPage, CCellProtHeadPageWindow>();
    makers[page_kind::kCommandPaths] = MakePageWindowMaker<CProtHeadPathsPage, CProtHeadPathsPageWindow>();
    makers[page_kind::kProtocolChain] = MakePageWindowMaker<CCellProtocolPage, CCellProtocolPageWindow>();
    makers[page_kind::kProtocolStart] = MakePageWindowMaker<CCellProtStart, CCellProtStartWindow>();
}
