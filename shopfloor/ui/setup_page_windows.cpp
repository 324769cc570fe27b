/*
 * Builds the controls of the machine set-up pages and moves data between them and the page values.
 * A page holds a reference to values owned by the sheet, so what ReadValues stores is what gets
 * applied to the machine after OK. Controls are not members but are looked up by window id from
 * the page down. Handlers that change a value read the controls, change the values and show them
 * again; without the read, text typed elsewhere on the page would be lost. Leave runs when the
 * user changes page, and the Constants page can refuse it.
 */
#include "shopfloor/ui/setup_page_windows.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <iterator>

#include "celltree/file_dialog.h"
#include "celltree/node_images.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "resources/dialog_labels.h"
#include "resources/window_strings.h"
#include "security/ui/wx_text.h"
#include "shopfloor/machine_pictures.h"
#include "shopfloor/ui/machine_pictures.h"
#include "shopfloor/ui/whole_number_field.h"

namespace {

constexpr int kIdPort = 1010, kIdFlow = 1011, kIdParity = 1012, kIdData = 1013, kIdStop = 1014, kIdBaud = 1015,
              kIdWait = 1016, kIdDtr = 1017, kIdRts = 1018;
// The two browse ids also serve the file buttons of the Startup page. Lookups start from a page,
// so neither page finds the other's button.
constexpr int kIdReceiveFolder = 1071, kIdSendFolder = 1072, kIdBrowseReceive = 1069, kIdBrowseSend = 1070;
constexpr int kIdStringSelector = 1022, kIdStringValue = 1025, kIdConstantSelector = 1024, kIdConstantValue = 1023;
constexpr int kIdName = 1026, kIdPictures = 1075;
constexpr int kIdReceiveIdle = 1061, kIdReceiveRemote = 1055, kIdReceiveFile = 1056, kIdSendIdle = 1059,
              kIdSendFile = 1060, kIdReceiveFileName = 1057, kIdSendFileName = 1058;
// Indexed like CharsPage::choices: CR and LF of receiving at 0 and 1, CR and LF of sending at 2
// and 3. ShowValues, ReadValues and the label table rely on this order.
constexpr int kIdCharIds[4] = {1064, 1066, 1063, 1065};
constexpr int kIdRemoveNulls = 1073;
// The pictures of the Name page: the large icon size for the desktop.
constexpr int kNamePagePictureBase = 48;

// The order of the texts is kept, since a choice's selection index is what the page values store.
template <size_t N>
wxArrayString Entries(const std::array<const char*, N>& texts) {
    wxArrayString entries;
    for (const char* text : texts)
        entries.Add(text);
    return entries;
}

template <size_t N>
wxArrayString StringEntries(const std::array<uint32_t, N>& ids) {
    wxArrayString entries;
    for (uint32_t id : ids)
        entries.Add(ToWx(LoadResourceString(id)));
    return entries;
}

// The id of the label before a choice: one a choice, in the order of this table.
int ChoiceLabelId(int choiceId) {
    // The position in this table, not the place on the page, gives the label id: kIdBaud at index
    // 5 gets kSetupChoiceRows + 5. Inserting or moving an entry shifts the ids of the labels
    // behind it.
    constexpr int kLabelledChoices[] = {
        kIdPort, kIdFlow,           kIdParity,           kIdData,       kIdStop,       kIdBaud,       kIdDtr,
        kIdRts,  kIdStringSelector, kIdConstantSelector, kIdCharIds[0], kIdCharIds[1], kIdCharIds[2], kIdCharIds[3]};
    for (size_t i = 0; i < std::size(kLabelledChoices); ++i)
        if (kLabelledChoices[i] == choiceId)
            return dialog_label::kSetupChoiceRows + static_cast<int>(i);
    return wxID_ANY;
}

// A group frame of a page, its label id the next of the page's block.
wxStaticBoxSizer* GroupFrame(wxWindow* page, int orientation, const wxString& label) {
    auto* group = new wxStaticBoxSizer(orientation, page, label);
    int before = 0;
    // The new box is already among the page's children, but its automatic id lies outside the
    // block, so it is not counted. The first group gets kSetupGroups + 0, the second + 1: ids
    // follow the order in which a page creates its groups.
    for (const wxWindow* child : page->GetChildren())
        if (dynamic_cast<const wxStaticBox*>(child) != nullptr && child->GetId() >= dialog_label::kSetupGroups &&
            child->GetId() < dialog_label::kSetupGroups + 8)
            ++before;
    group->GetStaticBox()->SetId(dialog_label::kSetupGroups + before);
    return group;
}

// Fills two cells, so the grid must have two columns and be at the start of a row. The parent
// passed as page may be a group's static box.
wxChoice* LabelledChoice(wxWindow* page, wxSizer* grid, int id, const char* label, const wxArrayString& entries) {
    grid->Add(new wxStaticText(page, ChoiceLabelId(id), label), 0, wxALIGN_CENTER_VERTICAL);
    auto* choice = new wxChoice(page, id, wxDefaultPosition, wxDefaultSize, entries);
    grid->Add(choice, 1, wxEXPAND);
    return choice;
}

template <typename T>
T* Find(const wxWindow* page, int id) {
    // FindWindow searches nested children too, so controls inside a static box are found from the
    // page. The result is null when the id is absent or belongs to a control of another type.
    return dynamic_cast<T*>(page->FindWindow(id));
}

// SetSelection sends no choice event, so showing values does not run the selector handlers of the
// Strings and Constants pages.
void SetChoice(const wxWindow* page, int id, int value) {
    if (auto* choice = Find<wxChoice>(page, id))
        choice->SetSelection(value);
}

// The control must exist. With nothing selected the result is wxNOT_FOUND, -1, and goes into the
// page value as it is.
int GetChoice(const wxWindow* page, int id) { return Find<wxChoice>(page, id)->GetSelection(); }

void SetText(const wxWindow* page, int id, const std::string& text) {
    if (auto* edit = Find<wxTextCtrl>(page, id))
        edit->ChangeValue(ToWx(text));
}

std::string GetText(const wxWindow* page, int id) { return ToUtf8(Find<wxTextCtrl>(page, id)->GetValue()); }

// A selector and its value field (the Strings and Constants pages): the grid holding both.
wxSizer* SelectorRows(wxWindow* page, int selectorId, const char* selectorLabel, const wxArrayString& entries,
                      wxTextCtrl* value) {
    auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
    grid->AddGrowableCol(1);
    LabelledChoice(page, grid, selectorId, selectorLabel, entries);
    grid->Add(new wxStaticText(page, dialog_label::kSetupValue, "Value"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(value, 1, wxEXPAND);
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(grid, 0, wxEXPAND | wxALL, 8);
    return box;
}

}  // namespace

// ---- RS-232 ----------------------------------------------------------------------------------

CDNCRS232Page::CDNCRS232Page(wxWindow* parent, Rs232Page& values) : CDNCSetupPage(parent), m_Values(values) {
    // Two framed groups side by side: the line's settings and its handshake.
    auto* portGroup = GroupFrame(this, wxVERTICAL, "Port");
    wxWindow* portFrame = portGroup->GetStaticBox();
    auto* portGrid = new wxFlexGridSizer(2, wxSize(8, 6));
    portGrid->AddGrowableCol(1);
    wxArrayString ports;
    // Entry 0 is COM1, so the stored port is one less than the number shown: 2 stands for COM3.
    for (int i = 1; i <= kPortEntries; ++i)
        ports.Add(wxString::Format("COM%d", i));
    LabelledChoice(portFrame, portGrid, kIdPort, "Port", ports);
    LabelledChoice(portFrame, portGrid, kIdBaud, "Baud", Entries(kBaudEntries));
    LabelledChoice(portFrame, portGrid, kIdParity, "Parity", StringEntries(window_string::kParityEntries));
    LabelledChoice(portFrame, portGrid, kIdData, "Data", Entries(kDataBitsEntries));
    LabelledChoice(portFrame, portGrid, kIdStop, "Stop", Entries(kStopBitsEntries));
    portGroup->Add(portGrid, 1, wxEXPAND | wxALL, 6);

    auto* flowGroup = GroupFrame(this, wxVERTICAL, "Flow Control");
    wxWindow* flowFrame = flowGroup->GetStaticBox();
    auto* flowGrid = new wxFlexGridSizer(2, wxSize(8, 6));
    flowGrid->AddGrowableCol(1);
    LabelledChoice(flowFrame, flowGrid, kIdFlow, "Flow", StringEntries(window_string::kFlowEntries));
    // Takes the label cell of this row, so that the check box lands in the control column. Without
    // it the DTR label would slip into the column of the choices.
    flowGrid->AddSpacer(0);
    flowGrid->Add(new wxCheckBox(flowFrame, kIdWait, "Wait for CNC"));
    const wxArrayString onOff = StringEntries(window_string::kLineStateEntries);
    LabelledChoice(flowFrame, flowGrid, kIdDtr, "DTR", onOff);
    LabelledChoice(flowFrame, flowGrid, kIdRts, "RTS", onOff);
    flowGroup->Add(flowGrid, 1, wxEXPAND | wxALL, 6);

    auto* box = new wxBoxSizer(wxHORIZONTAL);
    box->Add(portGroup, 1, wxEXPAND | wxALL, 8);
    box->Add(flowGroup, 1, wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, 8);
    SetSizer(box);
}

// The values are positions in the entry lists, not the settings themselves: baud 0 selects the
// first entry of kBaudEntries.
void CDNCRS232Page::ShowValues() {
    SetChoice(this, kIdPort, m_Values.port);
    SetChoice(this, kIdBaud, m_Values.baud);
    SetChoice(this, kIdParity, m_Values.parity);
    SetChoice(this, kIdData, m_Values.dataBits);
    SetChoice(this, kIdStop, m_Values.stopBits);
    SetChoice(this, kIdFlow, m_Values.flow);
    SetChoice(this, kIdDtr, m_Values.dtr);
    SetChoice(this, kIdRts, m_Values.rts);
    Find<wxCheckBox>(this, kIdWait)->SetValue(m_Values.waitForCnc);
}

void CDNCRS232Page::ReadValues() {
    m_Values.port = GetChoice(this, kIdPort);
    m_Values.baud = GetChoice(this, kIdBaud);
    m_Values.parity = GetChoice(this, kIdParity);
    m_Values.dataBits = GetChoice(this, kIdData);
    m_Values.stopBits = GetChoice(this, kIdStop);
    m_Values.flow = GetChoice(this, kIdFlow);
    m_Values.dtr = GetChoice(this, kIdDtr);
    m_Values.rts = GetChoice(this, kIdRts);
    m_Values.waitForCnc = Find<wxCheckBox>(this, kIdWait)->GetValue();
}

// ---- Directories -----------------------------------------------------------------------------

CDNCDirectoryPage::CDNCDirectoryPage(wxWindow* parent, DirectoryPage& values)
    : CDNCSetupPage(parent), m_Values(values) {
    auto* box = new wxBoxSizer(wxVERTICAL);
    const std::pair<const char*, std::pair<int, int>> rows[] = {{"Receiving", {kIdReceiveFolder, kIdBrowseReceive}},
                                                                {"Sending", {kIdSendFolder, kIdBrowseSend}}};
    for (const auto& [label, ids] : rows) {
        // The field and its button keep a margin inside the group's frame.
        auto* group = GroupFrame(this, wxHORIZONTAL, label);
        group->Add(new wxTextCtrl(group->GetStaticBox(), ids.first), 1, wxALIGN_CENTER_VERTICAL | wxALL, 6);
        auto* browse = new wxButton(group->GetStaticBox(), ids.second, "Browse...");
        group->Add(browse, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 6);
        // A copy for the handler, which runs long after the rows array is gone.
        const int edit = ids.first;
        browse->Bind(wxEVT_BUTTON, [this, edit](wxCommandEvent&) { Browse(edit); });
        box->Add(group, 0, wxEXPAND | wxALL, 8);
    }
    SetSizer(box);
}

void CDNCDirectoryPage::Browse(int edit) {
    // ShowValues below rewrites both fields, so text typed in the other one is taken over first.
    // Otherwise it would fall back to its last read value.
    ReadValues();
    // Titled as every folder picker of the program: an untitled window names nothing in the task list.
    wxDirDialog dialog(this, wxDirSelectorPromptStr, Find<wxTextCtrl>(this, edit)->GetValue());
    if (dialog.ShowModal() != wxID_OK)
        return;
    (edit == kIdReceiveFolder ? m_Values.receiveFolder : m_Values.sendFolder) = ToUtf8(dialog.GetPath());
    ShowValues();
}

void CDNCDirectoryPage::ShowValues() {
    SetText(this, kIdReceiveFolder, m_Values.receiveFolder);
    SetText(this, kIdSendFolder, m_Values.sendFolder);
}

void CDNCDirectoryPage::ReadValues() {
    m_Values.receiveFolder = GetText(this, kIdReceiveFolder);
    m_Values.sendFolder = GetText(this, kIdSendFolder);
}

// Reads first so that the check sees what is typed, and shows last so that the fields match the
// values after it. The result is true whatever the check does, so a folder cannot hold the user on
// the page.
bool CDNCDirectoryPage::Leave() {
    ReadValues();
    m_Values.CheckFolders();
    ShowValues();
    return true;
}

// ---- Strings and Constants -------------------------------------------------------------------

CDNCStringsPage::CDNCStringsPage(wxWindow* parent, StringsPage& values) : CDNCSetupPage(parent), m_Values(values) {
    SetSizer(SelectorRows(this, kIdStringSelector, "String", StringEntries(StringsPage::kEntryStringIds),
                          new wxTextCtrl(this, kIdStringValue)));
    Find<wxChoice>(this, kIdStringSelector)->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        // The selector already shows the new entry, but m_Values.selected is still the old one, so
        // the text must be read before Select. Going from entry 0 to 3, the text is read while
        // selected is 0, then Select(3) runs and ShowValues fills the field again.
        ReadValues();
        m_Values.Select(event.GetSelection());
        ShowValues();
    });
}

void CDNCStringsPage::ShowValues() {
    SetChoice(this, kIdStringSelector, m_Values.selected);
    SetText(this, kIdStringValue, m_Values.value);
}

void CDNCStringsPage::ReadValues() { m_Values.value = GetText(this, kIdStringValue); }

CDNCConstantsPage::CDNCConstantsPage(wxWindow* parent, ConstantsPage& values)
    : CDNCSetupPage(parent), m_Values(values) {
    auto* field = new wxTextCtrl(this, kIdConstantValue);
    RefuseLettersAsTyped(field);
    SetSizer(SelectorRows(this, kIdConstantSelector, "Constant", StringEntries(ConstantsPage::kEntryStringIds), field));
    Find<wxChoice>(this, kIdConstantSelector)->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        // The entry stays while its value is no whole number: what was typed is neither lost nor misread.
        if (!Leave()) {
            // Select was not called, so selected is still the entry being edited. After a move
            // from entry 2 to 5 with a refused value the selector goes back to 2, and SetSelection
            // sends no second event.
            SetChoice(this, kIdConstantSelector, m_Values.selected);
            return;
        }
        m_Values.Select(event.GetSelection());
        ShowValues();
    });
}

void CDNCConstantsPage::ShowValues() {
    SetChoice(this, kIdConstantSelector, m_Values.selected);
    SetText(this, kIdConstantValue, std::to_string(m_Values.value));
}

// Text that does not parse leaves the last good value in place and reports nothing. On OK the
// sheet calls Leave first, which does the refusing.
void CDNCConstantsPage::ReadValues() {
    uint32_t value = 0;
    if (ParseWholeNumber(GetText(this, kIdConstantValue), value))
        m_Values.value = value;
}

bool CDNCConstantsPage::Leave() {
    // The entry the value belongs to, as the selector shows it.
    const auto* selector = Find<wxChoice>(this, kIdConstantSelector);
    // During a choice event the selector already shows the new entry, so the name comes from
    // m_Values.selected, the entry the typed value belongs to. An index outside the list falls
    // back to the text shown.
    const std::string name = m_Values.selected >= 0 && static_cast<unsigned>(m_Values.selected) < selector->GetCount()
                                 ? ToUtf8(selector->GetString(static_cast<unsigned>(m_Values.selected)))
                                 : ToUtf8(selector->GetStringSelection());
    uint32_t value = 0;
    // The number goes into a local first, so a refused text leaves m_Values.value unchanged.
    if (!ReadWholeNumber(Find<wxTextCtrl>(this, kIdConstantValue), name, value))
        return false;
    m_Values.value = value;
    return true;
}

// ---- Name ------------------------------------------------------------------------------------

CDNCNamePage::CDNCNamePage(wxWindow* parent, NamePage& values) : CDNCSetupPage(parent), m_Values(values) {
    auto* box = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, dialog_label::kSetupName, "Name"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    row->Add(new wxTextCtrl(this, kIdName), 1, wxEXPAND);
    box->Add(row, 0, wxEXPAND | wxALL, 8);
    // Made at a real size: GTK complains about scroll bars first laid out in a few pixels.
    auto* pictures =
        new wxListCtrl(this, kIdPictures, wxDefaultPosition, FromDIP(wxSize(300, 180)), wxLC_ICON | wxLC_SINGLE_SEL);
    m_Pictures = std::make_unique<CMachinePictures>(GetScaledIconSize(kNamePagePictureBase));
    // Needs the list control, which it finds by id, and m_Pictures, so both are made before it.
    ShowPictures();
    m_Pictures->SetOnChanged([this] { ShowPictures(); });
    box->Add(pictures, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizer(box);
}

// Defaulted here because the header only declares CMachinePictures, and unique_ptr needs the full
// type to delete it.
CDNCNamePage::~CDNCNamePage() = default;

void CDNCNamePage::ShowPictures() {
    auto* pictures = Find<wxListCtrl>(this, kIdPictures);
    // Taken before the items are deleted, as the selection goes with them; -1 when nothing is
    // selected, as on the call from the constructor.
    const long selected = pictures->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    pictures->DeleteAllItems();
    // Item i is picture i of the machine (image first picture + i), shown with its name.
    const int pictureSize = m_Pictures->GetSize();
    auto* images = new wxImageList(pictureSize, pictureSize, false);
    // This loop and the one adding items cover the same range. Skipping a picture in only one of
    // them would pair names with the wrong images.
    for (int index = kFirstMachinePicture; index < m_Pictures->GetCount(); ++index)
        images->Add(m_Pictures->GetPicture(index));
    // The control takes ownership of the list and deletes the one assigned before.
    pictures->AssignImageList(images, wxIMAGE_LIST_NORMAL);
    for (int i = 0; kFirstMachinePicture + i < m_Pictures->GetCount(); ++i)
        pictures->InsertItem(i, ToWx(DisplayName(m_Pictures->GetName(kFirstMachinePicture + i))), i);
    // With fewer pictures than before the old index may be gone; then nothing is selected and
    // ReadValues keeps the stored picture.
    if (selected >= 0 && selected < pictures->GetItemCount())
        pictures->SetItemState(selected, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void CDNCNamePage::ShowValues() {
    SetText(this, kIdName, m_Values.name);
    auto* pictures = Find<wxListCtrl>(this, kIdPictures);
    // The stored picture counts list items from 0, not from kFirstMachinePicture. A number outside
    // the list leaves the selection as it is: with 10 items, 9 is selected and 10 is skipped.
    if (m_Values.picture >= 0 && m_Values.picture < pictures->GetItemCount())
        pictures->SetItemState(m_Values.picture, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void CDNCNamePage::ReadValues() {
    m_Values.name = GetText(this, kIdName);
    const long selected = Find<wxListCtrl>(this, kIdPictures)->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // Without a selection the picture stays as it was instead of becoming -1.
    if (selected >= 0)
        m_Values.picture = static_cast<int>(selected);
}

// ---- Startup ---------------------------------------------------------------------------------

CDNCStartupPage::CDNCStartupPage(wxWindow* parent, StartupPage& values) : CDNCSetupPage(parent), m_Values(values) {
    auto* box = new wxBoxSizer(wxVERTICAL);
    AddGroup(box, "Receiving", {{kIdReceiveIdle, "Idle"}, {kIdReceiveRemote, "Remote"}, {kIdReceiveFile, "Receive"}},
             kIdReceiveFileName, kIdBrowseReceive);
    AddGroup(box, "Sending", {{kIdSendIdle, "Idle"}, {kIdSendFile, "Send"}}, kIdSendFileName, kIdBrowseSend);
    SetSizer(box);
}

// Builds one framed group: a radio button for each action, then a row with the file name and its
// Browse button. The ids passed in let Browse and UpdateControls tell the two groups apart.
void CDNCStartupPage::AddGroup(wxSizer* box, const char* label, const std::vector<std::pair<int, const char*>>& radios,
                               int edit, int browseId) {
    auto* group = GroupFrame(this, wxVERTICAL, label);
    bool first = true;
    for (const auto& [id, text] : radios) {
        // wxRB_GROUP on the first button starts a new set and the later ones join it, so receiving
        // and sending are chosen independently.
        auto* radio = new wxRadioButton(group->GetStaticBox(), id, text, wxDefaultPosition, wxDefaultSize,
                                        first ? wxRB_GROUP : 0);
        radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
            // Reading drops the file name of an action no longer chosen, and showing then empties
            // and disables its field: going from Receive to Idle clears the receive file name.
            // SetValue sends no radio event, so this does not call itself.
            ReadValues();
            ShowValues();
        });
        group->Add(radio, 0, wxLEFT | wxRIGHT | wxTOP, 6);
        first = false;
    }
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxTextCtrl(group->GetStaticBox(), edit), 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    auto* browse = new wxButton(group->GetStaticBox(), browseId, "Browse...");
    browse->Bind(wxEVT_BUTTON, [this, edit](wxCommandEvent&) { Browse(edit); });
    row->Add(browse, 0, wxALIGN_CENTER_VERTICAL);
    // The field and its button keep a margin inside the group's frame.
    group->Add(row, 0, wxEXPAND | wxALL, 6);
    box->Add(group, 0, wxEXPAND | wxALL, 8);
}

void CDNCStartupPage::Browse(int edit) {
    FileDialogOptions options;
    options.open = true;
    options.flags = OFN_LONGNAMES | OFN_HIDEREADONLY;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    if (!dialog || dialog->DoModal() != IDOK)
        return;
    // Has to come before the name is stored: read afterwards, the field's old text would overwrite
    // the pick.
    ReadValues();
    std::string name;
    GetFileNameFromPath(dialog->GetPathName(), name);
    (edit == kIdReceiveFileName ? m_Values.receiveFile : m_Values.sendFile) = name;
    ShowValues();
}

void CDNCStartupPage::ShowValues() {
    // The order must match the numbers of the StartupPage::kReceive constants, because the loop
    // compares receiving with the index while ReadValues stores the constants.
    const int receiveIds[] = {kIdReceiveIdle, kIdReceiveRemote, kIdReceiveFile};
    for (int i = 0; i < 3; ++i)
        Find<wxRadioButton>(this, receiveIds[i])->SetValue(m_Values.receiving == i);
    Find<wxRadioButton>(this, kIdSendIdle)->SetValue(m_Values.sending == StartupPage::kSendIdle);
    Find<wxRadioButton>(this, kIdSendFile)->SetValue(m_Values.sending == StartupPage::kSendFile);
    SetText(this, kIdReceiveFileName, m_Values.receiveFile);
    SetText(this, kIdSendFileName, m_Values.sendFile);
    UpdateControls();
}

void CDNCStartupPage::ReadValues() {
    // Idle is the fallback when neither of the other receive buttons is set.
    if (Find<wxRadioButton>(this, kIdReceiveRemote)->GetValue())
        m_Values.receiving = StartupPage::kReceiveRemote;
    else if (Find<wxRadioButton>(this, kIdReceiveFile)->GetValue())
        m_Values.receiving = StartupPage::kReceiveFile;
    else
        m_Values.receiving = StartupPage::kReceiveIdle;
    m_Values.sending =
        Find<wxRadioButton>(this, kIdSendFile)->GetValue() ? StartupPage::kSendFile : StartupPage::kSendIdle;
    // Only the chosen file action keeps its file name.
    m_Values.receiveFile =
        m_Values.receiving == StartupPage::kReceiveFile ? GetText(this, kIdReceiveFileName) : std::string();
    m_Values.sendFile = m_Values.sending == StartupPage::kSendFile ? GetText(this, kIdSendFileName) : std::string();
}

// Works from m_Values, not from the buttons, so the values must be up to date; ShowValues calls it
// last. A file name and its Browse button are usable only while the matching file action is
// chosen.
void CDNCStartupPage::UpdateControls() {
    const bool receive = m_Values.receiving == StartupPage::kReceiveFile;
    const bool send = m_Values.sending == StartupPage::kSendFile;
    FindWindow(kIdReceiveFileName)->Enable(receive);
    FindWindow(kIdBrowseReceive)->Enable(receive);
    FindWindow(kIdSendFileName)->Enable(send);
    FindWindow(kIdBrowseSend)->Enable(send);
}

// ---- Characters ------------------------------------------------------------------------------

CDNCCharsPage::CDNCCharsPage(wxWindow* parent, CharsPage& values) : CDNCSetupPage(parent), m_Values(values) {
    auto* box = new wxBoxSizer(wxVERTICAL);
    const wxArrayString cr = StringEntries(window_string::kCrEntries);
    const wxArrayString lf = StringEntries(window_string::kLfEntries);
    const char* groups[] = {"CR/LF Receive Translation", "CR/LF Send Translation"};
    for (int g = 0; g < 2; ++g) {
        auto* group = GroupFrame(this, wxVERTICAL, groups[g]);
        auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
        // Frame g uses the ids at 2g and 2g + 1: sending, g = 1, takes kIdCharIds[2] for CR and
        // kIdCharIds[3] for LF.
        LabelledChoice(group->GetStaticBox(), grid, kIdCharIds[g * 2], "CR", cr);
        LabelledChoice(group->GetStaticBox(), grid, kIdCharIds[g * 2 + 1], "LF", lf);
        group->Add(grid, 0, wxALL, 4);
        box->Add(group, 0, wxEXPAND | wxALL, 8);
    }
    auto* nulls = GroupFrame(this, wxVERTICAL, "Nulls");
    nulls->Add(new wxCheckBox(nulls->GetStaticBox(), kIdRemoveNulls, "Remove"), 0, wxALL, 4);
    box->Add(nulls, 0, wxEXPAND | wxALL, 8);
    SetSizer(box);
}

void CDNCCharsPage::ShowValues() {
    // Four is the length of kIdCharIds, and choices must hold at least as many.
    for (int i = 0; i < 4; ++i)
        SetChoice(this, kIdCharIds[i], m_Values.choices[static_cast<size_t>(i)]);
    Find<wxCheckBox>(this, kIdRemoveNulls)->SetValue(m_Values.removeNulls);
}

void CDNCCharsPage::ReadValues() {
    for (int i = 0; i < 4; ++i)
        m_Values.choices[static_cast<size_t>(i)] = GetChoice(this, kIdCharIds[i]);
    m_Values.removeNulls = Find<wxCheckBox>(this, kIdRemoveNulls)->GetValue();
}
