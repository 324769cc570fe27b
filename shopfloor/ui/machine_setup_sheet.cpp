#include "shopfloor/ui/machine_setup_sheet.h"

#include <wx/bookctrl.h>
#include <wx/dirdlg.h>
#include <wx/listctrl.h>
#include <wx/statline.h>
#include <wx/valnum.h>

#include "celltree/file_dialog.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/user_interface.h"
#include "security/ui/wx_text.h"
#include "shopfloor/machine.h"
#include "shopfloor/machine_pictures.h"
#include "shopfloor/ui/machine_pictures.h"

namespace {

enum SheetPage : int { kRs232 = 0, kDirectories, kStrings, kConstants, kName, kStartup, kChars };

constexpr int kIdPort = 1010, kIdFlow = 1011, kIdParity = 1012, kIdData = 1013, kIdStop = 1014, kIdBaud = 1015,
              kIdWait = 1016, kIdDtr = 1017, kIdRts = 1018;
constexpr int kIdReceiveFolder = 1071, kIdSendFolder = 1072, kIdBrowseReceive = 1069, kIdBrowseSend = 1070;
constexpr int kIdStringSelector = 1022, kIdStringValue = 1025, kIdConstantSelector = 1024, kIdConstantValue = 1023;
constexpr int kIdName = 1026, kIdPictures = 1075;
constexpr int kIdReceiveIdle = 1061, kIdReceiveRemote = 1055, kIdReceiveFile = 1056, kIdSendIdle = 1059,
              kIdSendFile = 1060, kIdReceiveFileName = 1057, kIdSendFileName = 1058;
constexpr int kIdCharIds[4] = {1064, 1066, 1063, 1065};
constexpr int kIdRemoveNulls = 1073;
constexpr uint32_t kStrProperties = 110;
constexpr int kNamePagePictureSize = 48;
constexpr int kTabPadding = 32;  // a tab's frame and spacing around its title

template <size_t N>
wxArrayString Entries(const std::array<const char*, N>& texts) {
    wxArrayString entries;
    for (const char* text : texts)
        entries.Add(text);
    return entries;
}

wxChoice* LabelledChoice(wxWindow* page, wxSizer* grid, int id, const char* label, const wxArrayString& entries) {
    grid->Add(new wxStaticText(page, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* choice = new wxChoice(page, id, wxDefaultPosition, wxDefaultSize, entries);
    grid->Add(choice, 1, wxEXPAND);
    return choice;
}

template <typename T>
T* Find(const wxWindow* page, int id) {
    return dynamic_cast<T*>(page->FindWindow(id));
}

}  // namespace

CMachineSetupSheet::CMachineSetupSheet(wxWindow* parent, const CMachine& machine) {
    m_Pages.Fill(machine);
    // Selector pages start on their first entry.
    m_Pages.strings.Show();
    m_Pages.constants.Show();
    Create(parent, wxID_ANY, ToWx(LoadResourceString(kStrProperties) + " for " + machine.GetName()));
    CreateButtons(wxOK | wxCANCEL);
    wxBookCtrlBase* book = GetBookCtrl();
    const char* titles[] = {"RS-232", "Directories", "Strings", "Constants", "Name", "Startup", "Characters"};
    m_PagePanels = {AddRs232Page(), AddDirectoryPage(), AddSelectorPage(true), AddSelectorPage(false),
                    AddNamePage(),  AddStartupPage(),   AddCharsPage()};
    for (size_t i = 0; i < m_PagePanels.size(); ++i)
        book->AddPage(m_PagePanels[i], titles[i], i == 0);
    book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGING, &CMachineSetupSheet::OnPageChanging, this);
    Bind(wxEVT_BUTTON, &CMachineSetupSheet::OnOk, this, wxID_OK);
    // Wide enough for every tab, so none hides behind scroll arrows.
    int tabsWidth = 0;
    for (const char* title : titles)
        tabsWidth += book->GetTextExtent(title).x + kTabPadding;
    book->SetMinSize(wxSize(tabsWidth, -1));
    LayoutDialog();
    TransferDataToWindow();
}

wxWindow* CMachineSetupSheet::Control(int page, int id) const {
    return page >= 0 && static_cast<size_t>(page) < m_PagePanels.size() ? m_PagePanels[page]->FindWindow(id) : nullptr;
}

wxPanel* CMachineSetupSheet::AddRs232Page() {
    auto* page = new wxPanel(GetBookCtrl());
    auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
    grid->AddGrowableCol(1);
    wxArrayString ports;
    for (int i = 1; i <= kPortEntries; ++i)
        ports.Add(wxString::Format("COM%d", i));
    LabelledChoice(page, grid, kIdPort, "Port", ports);
    LabelledChoice(page, grid, kIdBaud, "Baud", Entries(kBaudEntries));
    LabelledChoice(page, grid, kIdParity, "Parity", Entries(kParityEntries));
    LabelledChoice(page, grid, kIdData, "Data", Entries(kDataBitsEntries));
    LabelledChoice(page, grid, kIdStop, "Stop", Entries(kStopBitsEntries));
    LabelledChoice(page, grid, kIdFlow, "Flow", Entries(kFlowEntries));
    const wxArrayString onOff = Entries(std::array<const char*, 2>{"Disable", "Enable"});
    LabelledChoice(page, grid, kIdDtr, "DTR", onOff);
    LabelledChoice(page, grid, kIdRts, "RTS", onOff);
    grid->AddSpacer(0);
    grid->Add(new wxCheckBox(page, kIdWait, "Wait for CNC"));
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(grid, 1, wxEXPAND | wxALL, 8);
    page->SetSizer(box);
    return page;
}

wxPanel* CMachineSetupSheet::AddDirectoryPage() {
    auto* page = new wxPanel(GetBookCtrl());
    auto* box = new wxBoxSizer(wxVERTICAL);
    const std::pair<const char*, std::pair<int, int>> rows[] = {{"Receiving", {kIdReceiveFolder, kIdBrowseReceive}},
                                                                {"Sending", {kIdSendFolder, kIdBrowseSend}}};
    for (const auto& [label, ids] : rows) {
        auto* group = new wxStaticBoxSizer(wxHORIZONTAL, page, label);
        group->Add(new wxTextCtrl(group->GetStaticBox(), ids.first), 1, wxEXPAND | wxRIGHT, 6);
        auto* browse = new wxButton(group->GetStaticBox(), ids.second, "Browse...");
        group->Add(browse);
        const int edit = ids.first;
        browse->Bind(wxEVT_BUTTON, [this, page, edit](wxCommandEvent&) {
            ReadPage(kDirectories);
            auto* field = Find<wxTextCtrl>(page, edit);
            wxDirDialog dialog(this, wxEmptyString, field->GetValue());
            if (dialog.ShowModal() == wxID_OK) {
                (edit == kIdReceiveFolder ? m_Pages.directories.receiveFolder : m_Pages.directories.sendFolder) =
                    ToUtf8(dialog.GetPath());
                ShowPage(kDirectories);
            }
        });
        box->Add(group, 0, wxEXPAND | wxALL, 8);
    }
    page->SetSizer(box);
    return page;
}

wxPanel* CMachineSetupSheet::AddSelectorPage(bool strings) {
    auto* page = new wxPanel(GetBookCtrl());
    auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
    grid->AddGrowableCol(1);
    wxArrayString entries;
    if (strings)
        for (uint32_t id : StringsPage::kEntryStringIds)
            entries.Add(ToWx(LoadResourceString(id)));
    else
        for (uint32_t id : ConstantsPage::kEntryStringIds)
            entries.Add(ToWx(LoadResourceString(id)));
    wxChoice* selector = LabelledChoice(page, grid, strings ? kIdStringSelector : kIdConstantSelector,
                                        strings ? "String" : "Constant", entries);
    grid->Add(new wxStaticText(page, wxID_ANY, "Value"), 0, wxALIGN_CENTER_VERTICAL);
    if (strings) {
        grid->Add(new wxTextCtrl(page, kIdStringValue), 1, wxEXPAND);
    } else {
        wxIntegerValidator<uint32_t> number;
        grid->Add(new wxTextCtrl(page, kIdConstantValue, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, number), 1,
                  wxEXPAND);
    }
    const int pageIndex = strings ? kStrings : kConstants;
    selector->Bind(wxEVT_CHOICE, [this, pageIndex, strings](wxCommandEvent& event) {
        ReadPage(pageIndex);
        if (strings)
            m_Pages.strings.Select(event.GetSelection());
        else
            m_Pages.constants.Select(event.GetSelection());
        ShowPage(pageIndex);
    });
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(grid, 0, wxEXPAND | wxALL, 8);
    page->SetSizer(box);
    return page;
}

wxPanel* CMachineSetupSheet::AddNamePage() {
    auto* page = new wxPanel(GetBookCtrl());
    auto* box = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(page, wxID_ANY, "Name"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    row->Add(new wxTextCtrl(page, kIdName), 1, wxEXPAND);
    box->Add(row, 0, wxEXPAND | wxALL, 8);
    auto* pictures = new wxListCtrl(page, kIdPictures, wxDefaultPosition, wxSize(-1, 180), wxLC_ICON | wxLC_SINGLE_SEL);
    // Item i is picture i of the machine (image first picture + i), shown with its name.
    const CMachinePictures library(kNamePagePictureSize);
    auto* images = new wxImageList(kNamePagePictureSize, kNamePagePictureSize, false);
    for (int index = kFirstMachinePicture; index < library.GetCount(); ++index)
        images->Add(library.GetPicture(index));
    pictures->AssignImageList(images, wxIMAGE_LIST_NORMAL);
    for (int i = 0; kFirstMachinePicture + i < library.GetCount(); ++i)
        pictures->InsertItem(i, ToWx(library.GetName(kFirstMachinePicture + i)), i);
    box->Add(pictures, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    page->SetSizer(box);
    return page;
}

wxPanel* CMachineSetupSheet::AddStartupPage() {
    auto* page = new wxPanel(GetBookCtrl());
    auto* box = new wxBoxSizer(wxVERTICAL);
    auto addGroup = [&](const char* label, std::vector<std::pair<int, const char*>> radios, int edit, int browseId) {
        auto* group = new wxStaticBoxSizer(wxVERTICAL, page, label);
        bool first = true;
        for (const auto& [id, text] : radios) {
            auto* radio = new wxRadioButton(group->GetStaticBox(), id, text, wxDefaultPosition, wxDefaultSize,
                                            first ? wxRB_GROUP : 0);
            radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
                ReadPage(kStartup);
                ShowPage(kStartup);
            });
            group->Add(radio, 0, wxBOTTOM, 4);
            first = false;
        }
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxTextCtrl(group->GetStaticBox(), edit), 1, wxEXPAND | wxRIGHT, 6);
        auto* browse = new wxButton(group->GetStaticBox(), browseId, "Browse...");
        browse->Bind(wxEVT_BUTTON, [this, edit](wxCommandEvent&) {
            FileDialogOptions options;
            options.open = true;
            options.flags = OFN_LONGNAMES | OFN_HIDEREADONLY;
            std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
            if (!dialog || dialog->DoModal() != IDOK)
                return;
            ReadPage(kStartup);
            std::string name;
            GetFileNameFromPath(dialog->GetPathName(), name);
            (edit == kIdReceiveFileName ? m_Pages.startup.receiveFile : m_Pages.startup.sendFile) = name;
            ShowPage(kStartup);
        });
        row->Add(browse);
        group->Add(row, 0, wxEXPAND);
        box->Add(group, 0, wxEXPAND | wxALL, 8);
    };
    addGroup("Receiving", {{kIdReceiveIdle, "Idle"}, {kIdReceiveRemote, "Remote"}, {kIdReceiveFile, "Receive"}},
             kIdReceiveFileName, kIdBrowseReceive);
    addGroup("Sending", {{kIdSendIdle, "Idle"}, {kIdSendFile, "Send"}}, kIdSendFileName, kIdBrowseSend);
    page->SetSizer(box);
    return page;
}

wxPanel* CMachineSetupSheet::AddCharsPage() {
    auto* page = new wxPanel(GetBookCtrl());
    auto* box = new wxBoxSizer(wxVERTICAL);
    const wxArrayString cr = Entries(std::array<const char*, 3>{"None", "Remove", "Add LF"});
    const wxArrayString lf = Entries(std::array<const char*, 3>{"None", "Remove", "Add CR"});
    const char* groups[] = {"CR/LF Receive Translation", "CR/LF Send Translation"};
    for (int g = 0; g < 2; ++g) {
        auto* group = new wxStaticBoxSizer(wxVERTICAL, page, groups[g]);
        auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
        LabelledChoice(group->GetStaticBox(), grid, kIdCharIds[g * 2], "CR", cr);
        LabelledChoice(group->GetStaticBox(), grid, kIdCharIds[g * 2 + 1], "LF", lf);
        group->Add(grid, 0, wxALL, 4);
        box->Add(group, 0, wxEXPAND | wxALL, 8);
    }
    auto* nulls = new wxStaticBoxSizer(wxVERTICAL, page, "Nulls");
    nulls->Add(new wxCheckBox(nulls->GetStaticBox(), kIdRemoveNulls, "Remove"), 0, wxALL, 4);
    box->Add(nulls, 0, wxEXPAND | wxALL, 8);
    page->SetSizer(box);
    return page;
}

void CMachineSetupSheet::ShowPage(int index) {
    wxPanel* page = m_PagePanels[static_cast<size_t>(index)];
    auto setChoice = [page](int id, int value) {
        if (auto* choice = Find<wxChoice>(page, id))
            choice->SetSelection(value);
    };
    auto setText = [page](int id, const std::string& text) {
        if (auto* edit = Find<wxTextCtrl>(page, id))
            edit->ChangeValue(ToWx(text));
    };
    switch (index) {
    case kRs232: {
        const Rs232Page& p = m_Pages.rs232;
        setChoice(kIdPort, p.port);
        setChoice(kIdBaud, p.baud);
        setChoice(kIdParity, p.parity);
        setChoice(kIdData, p.dataBits);
        setChoice(kIdStop, p.stopBits);
        setChoice(kIdFlow, p.flow);
        setChoice(kIdDtr, p.dtr);
        setChoice(kIdRts, p.rts);
        Find<wxCheckBox>(page, kIdWait)->SetValue(p.waitForCnc);
        break;
    }
    case kDirectories:
        setText(kIdReceiveFolder, m_Pages.directories.receiveFolder);
        setText(kIdSendFolder, m_Pages.directories.sendFolder);
        break;
    case kStrings:
        setChoice(kIdStringSelector, m_Pages.strings.selected);
        setText(kIdStringValue, m_Pages.strings.value);
        break;
    case kConstants:
        setChoice(kIdConstantSelector, m_Pages.constants.selected);
        setText(kIdConstantValue, std::to_string(m_Pages.constants.value));
        break;
    case kName: {
        setText(kIdName, m_Pages.name.name);
        auto* pictures = Find<wxListCtrl>(page, kIdPictures);
        if (m_Pages.name.picture >= 0 && m_Pages.name.picture < pictures->GetItemCount())
            pictures->SetItemState(m_Pages.name.picture, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        break;
    }
    case kStartup: {
        const StartupPage& p = m_Pages.startup;
        const int receiveIds[] = {kIdReceiveIdle, kIdReceiveRemote, kIdReceiveFile};
        for (int i = 0; i < 3; ++i)
            Find<wxRadioButton>(page, receiveIds[i])->SetValue(p.receiving == i);
        Find<wxRadioButton>(page, kIdSendIdle)->SetValue(p.sending == StartupPage::kSendIdle);
        Find<wxRadioButton>(page, kIdSendFile)->SetValue(p.sending == StartupPage::kSendFile);
        setText(kIdReceiveFileName, p.receiveFile);
        setText(kIdSendFileName, p.sendFile);
        UpdateStartupControls();
        break;
    }
    case kChars:
        for (int i = 0; i < 4; ++i)
            setChoice(kIdCharIds[i], m_Pages.chars.choices[static_cast<size_t>(i)]);
        Find<wxCheckBox>(page, kIdRemoveNulls)->SetValue(m_Pages.chars.removeNulls);
        break;
    default: break;
    }
}

void CMachineSetupSheet::UpdateStartupControls() {
    wxPanel* page = m_PagePanels[kStartup];
    const bool receive = m_Pages.startup.receiving == StartupPage::kReceiveFile;
    const bool send = m_Pages.startup.sending == StartupPage::kSendFile;
    page->FindWindow(kIdReceiveFileName)->Enable(receive);
    page->FindWindow(kIdBrowseReceive)->Enable(receive);
    page->FindWindow(kIdSendFileName)->Enable(send);
    page->FindWindow(kIdBrowseSend)->Enable(send);
}

void CMachineSetupSheet::ReadPage(int index) {
    wxPanel* page = m_PagePanels[static_cast<size_t>(index)];
    auto choice = [page](int id) { return Find<wxChoice>(page, id)->GetSelection(); };
    auto text = [page](int id) { return ToUtf8(Find<wxTextCtrl>(page, id)->GetValue()); };
    switch (index) {
    case kRs232: {
        Rs232Page& p = m_Pages.rs232;
        p.port = choice(kIdPort);
        p.baud = choice(kIdBaud);
        p.parity = choice(kIdParity);
        p.dataBits = choice(kIdData);
        p.stopBits = choice(kIdStop);
        p.flow = choice(kIdFlow);
        p.dtr = choice(kIdDtr);
        p.rts = choice(kIdRts);
        p.waitForCnc = Find<wxCheckBox>(page, kIdWait)->GetValue();
        break;
    }
    case kDirectories:
        m_Pages.directories.receiveFolder = text(kIdReceiveFolder);
        m_Pages.directories.sendFolder = text(kIdSendFolder);
        break;
    case kStrings: m_Pages.strings.value = text(kIdStringValue); break;
    case kConstants: {
        unsigned long value = 0;
        if (Find<wxTextCtrl>(page, kIdConstantValue)->GetValue().ToULong(&value) && value <= 0xFFFFFFFFul)
            m_Pages.constants.value = static_cast<uint32_t>(value);
        break;
    }
    case kName: {
        m_Pages.name.name = text(kIdName);
        const long selected =
            Find<wxListCtrl>(page, kIdPictures)->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        if (selected >= 0)
            m_Pages.name.picture = static_cast<int>(selected);
        break;
    }
    case kStartup: {
        StartupPage& p = m_Pages.startup;
        if (Find<wxRadioButton>(page, kIdReceiveRemote)->GetValue())
            p.receiving = StartupPage::kReceiveRemote;
        else if (Find<wxRadioButton>(page, kIdReceiveFile)->GetValue())
            p.receiving = StartupPage::kReceiveFile;
        else
            p.receiving = StartupPage::kReceiveIdle;
        p.sending =
            Find<wxRadioButton>(page, kIdSendFile)->GetValue() ? StartupPage::kSendFile : StartupPage::kSendIdle;
        // Only the chosen file action keeps its file name.
        p.receiveFile = p.receiving == StartupPage::kReceiveFile ? text(kIdReceiveFileName) : std::string();
        p.sendFile = p.sending == StartupPage::kSendFile ? text(kIdSendFileName) : std::string();
        break;
    }
    case kChars:
        for (int i = 0; i < 4; ++i)
            m_Pages.chars.choices[static_cast<size_t>(i)] = choice(kIdCharIds[i]);
        m_Pages.chars.removeNulls = Find<wxCheckBox>(page, kIdRemoveNulls)->GetValue();
        break;
    default: break;
    }
}

bool CMachineSetupSheet::TransferDataToWindow() {
    for (int page = kRs232; page <= kChars; ++page)
        ShowPage(page);
    return true;
}

bool CMachineSetupSheet::TransferDataFromWindow() {
    if (!Validate())
        return false;
    for (int page = kRs232; page <= kChars; ++page)
        ReadPage(page);
    return true;
}

void CMachineSetupSheet::OnPageChanging(wxBookCtrlEvent& event) {
    const int leaving = event.GetOldSelection();
    if (leaving == kConstants && !m_PagePanels[kConstants]->Validate()) {
        event.Veto();
        return;
    }
    if (leaving >= 0) {
        ReadPage(leaving);
        if (leaving == kDirectories) {
            m_Pages.directories.CheckFolders();
            ShowPage(kDirectories);
        }
    }
    event.Skip();
}

void CMachineSetupSheet::OnOk(wxCommandEvent& event) {
    if (!TransferDataFromWindow())
        return;
    m_Pages.directories.CheckFolders();
    ShowPage(kDirectories);  // the base reads the controls once more
    event.Skip();
}

bool ShowMachineSetupSheet(wxWindow* parent, CMachine& machine) {
    CMachineSetupSheet sheet(parent, machine);
    if (sheet.ShowModal() != wxID_OK)
        return false;
    sheet.Pages().Apply(machine);
    return true;
}
