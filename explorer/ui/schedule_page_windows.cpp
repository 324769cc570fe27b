/*
 * Builds the windows of the two schedule pages and carries values between their controls and the
 * page models. The constructors only lay out and bind the controls; ShowValues fills them from the
 * model and ReadValues copies them back. Handlers read the controls first, let the model act where
 * it has something to do, then refresh the window from the model. Which controls are enabled is
 * decided by the model too, so it has to be up to date before they are refreshed.
 */
#include "explorer/ui/schedule_page_windows.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "explorer/schedule_pages.h"
#include "explorer/ui/node_page_windows.h"
#include "explorer/ui/wx_text.h"
#include "resources/dialog_labels.h"
#include "security/security_items.h"

using explorer_ui::ToUtf8;
using explorer_ui::ToWx;

// ---- Schedule page -----------------------------------------------------------------------------

CSchedulePageWindow::CSchedulePageWindow(wxWindow* parent, CSchedulePropPage& page)
    : CPageWindow(parent, CSchedulePropPage::kDialogId), m_Page(page) {
    using P = CSchedulePropPage;
    // Two groups stand one above the other: the directory with its button, then the database check
    // box with its fields. BannerPage finally sets them beside the banner.
    auto* controls = new wxBoxSizer(wxVERTICAL);

    auto* directoryBox = new wxBoxSizer(wxVERTICAL);
    directoryBox->Add(new wxStaticText(this, 1249, "Directory"));
    auto* directoryRow = new wxBoxSizer(wxHORIZONTAL);
    m_Directory = new wxTextCtrl(this, P::kDirectoryId);
    m_BrowseDirectory = new wxButton(this, P::kBrowseDirectoryId, "&Browse");
    directoryRow->Add(m_Directory, 1, wxRIGHT, 6);
    directoryRow->Add(m_BrowseDirectory);
    directoryBox->Add(directoryRow, 0, wxEXPAND);
    controls->Add(directoryBox, 0, wxEXPAND | wxBOTTOM, 8);

    auto* databaseBox = new wxBoxSizer(wxVERTICAL);
    m_UseDatabase = new wxCheckBox(this, P::kUseDatabaseId, "Use Database");
    databaseBox->Add(m_UseDatabase, 0, wxBOTTOM, 4);
    // Three columns: label, field, button. Only the field column grows with the window.
    auto* grid = new wxFlexGridSizer(3, FromDIP(4), FromDIP(6));
    grid->AddGrowableCol(1, 1);
    grid->Add(new wxStaticText(this, 1252, "Database"), 0, wxALIGN_CENTER_VERTICAL);
    m_Database = new wxTextCtrl(this, P::kDatabaseId);
    grid->Add(m_Database, 1, wxEXPAND);
    m_BrowseDatabase = new wxButton(this, P::kBrowseDatabaseId, "&Browse");
    grid->Add(m_BrowseDatabase);
    grid->Add(new wxStaticText(this, dialog_label::kSchedulePassword, "Password"), 0, wxALIGN_CENTER_VERTICAL);
    m_Password = new wxTextCtrl(this, P::kPasswordId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    grid->Add(m_Password, 1, wxEXPAND);
    // Fills the button column of this row; without it the next label would land there and shift
    // the rows that follow.
    grid->AddSpacer(0);
    grid->Add(new wxStaticText(this, 1250, "Schedule"), 0, wxALIGN_CENTER_VERTICAL);
    m_Schedule = new wxTextCtrl(this, P::kScheduleId);
    grid->Add(m_Schedule, 1, wxEXPAND);
    grid->AddSpacer(0);
    databaseBox->Add(grid, 0, wxEXPAND);
    controls->Add(databaseBox, 0, wxEXPAND);

    SetSizer(BannerPage(this, controls));

    // The model must learn the new check state before it is asked what to enable. No values change
    // here, so the fields are not written again.
    m_UseDatabase->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        ReadValues();
        UpdateStorageControls();
    });
    // The picker opens over this window, so the model may hold it only as long as the window
    // lives; the destructor takes it back.
    m_Page.m_PickFolder = MakeFolderPicker(this);
    m_BrowseDirectory->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // Takes in what was typed but not yet read. Otherwise ShowValues below would overwrite the
        // other fields with the model's older values.
        ReadValues();
        m_Page.OnBrowseDirectory();
        ShowValues();
    });
    m_BrowseDatabase->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // Read first for the same reason as in the directory handler: ShowValues rewrites all the
        // fields.
        ReadValues();
        m_Page.OnBrowseDatabase();
        ShowValues();
    });
}

// Writes to the model, so the model has to outlive its window.
CSchedulePageWindow::~CSchedulePageWindow() { m_Page.m_PickFolder = nullptr; }

// Asks the model and not the check box, so it is right only after ReadValues or when the controls
// have just been filled from the model.
void CSchedulePageWindow::UpdateStorageControls() {
    m_UseDatabase->Enable(m_Page.IsUseDatabaseEnabled());
    // The casts give the list's elements one common type, which the braced list needs.
    for (wxWindow* window :
         {static_cast<wxWindow*>(m_Database), static_cast<wxWindow*>(m_Password), static_cast<wxWindow*>(m_Schedule)})
        window->Enable(m_Page.IsDatabaseEnabled());
    m_BrowseDatabase->Enable(m_Page.IsDatabaseEnabled());
    m_Directory->Enable(m_Page.IsDirectoryEnabled());
    m_BrowseDirectory->Enable(m_Page.IsDirectoryEnabled());
}

// ChangeValue and the check box's SetValue send no events, so filling the controls does not set
// off the handlers bound in the constructor.
void CSchedulePageWindow::ShowValues() {
    m_Directory->ChangeValue(ToWx(m_Page.m_strDirectory));
    m_UseDatabase->SetValue(m_Page.m_bUseDatabase);
    m_Database->ChangeValue(ToWx(m_Page.m_strDatabase));
    m_Password->ChangeValue(ToWx(m_Page.GetPassword()));
    m_Schedule->ChangeValue(ToWx(m_Page.m_strSchedule));
    UpdateStorageControls();
}

// Copies all the fields, including disabled ones, so a database name stays in the model while the
// database is switched off.
void CSchedulePageWindow::ReadValues() {
    m_Page.m_strDirectory = ToUtf8(m_Directory->GetValue());
    m_Page.m_bUseDatabase = m_UseDatabase->GetValue();
    m_Page.m_strDatabase = ToUtf8(m_Database->GetValue());
    // Kept in a named string so that this copy can be overwritten; the wipe must come after
    // SetPassword has been given the text.
    std::string typed = ToUtf8(m_Password->GetValue());
    m_Page.SetPassword(typed);
    WipeString(typed);
    m_Page.m_strSchedule = ToUtf8(m_Schedule->GetValue());
}

// ---- Schedule file page ------------------------------------------------------------------------

CScheduleFilePageWindow::CScheduleFilePageWindow(wxWindow* parent, CScheduleFilePropPage& page)
    : CPageWindow(parent, CScheduleFilePropPage::kDialogId), m_Page(page) {
    using P = CScheduleFilePropPage;
    auto* grid = new wxFlexGridSizer(2, FromDIP(4), FromDIP(6));
    grid->AddGrowableCol(1, 1);
    grid->Add(new wxStaticText(this, dialog_label::kScheduleFilename, "Filename"), 0, wxALIGN_CENTER_VERTICAL);
    // For display only: ReadValues does not copy it back to the model.
    m_FileName = new wxTextCtrl(this, P::kFileNameId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    grid->Add(m_FileName, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, dialog_label::kScheduleCommandLabel, "Command"), 0, wxALIGN_CENTER_VERTICAL);
    m_Commands = new wxChoice(this, P::kCommandListId);
    // The model stores the selection as a position, so the entries must stay in the order of
    // GetCommands. They are read once here; a command added to the model later would not appear.
    for (const std::string& command : m_Page.GetCommands())
        m_Commands->Append(ToWx(command));
    grid->Add(m_Commands, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, dialog_label::kScheduleStatus, "Status"), 0, wxALIGN_CENTER_VERTICAL);
    m_Status = new wxChoice(this, P::kStatusListId);
    // Positions count here as well: m_nStatusSelection is an index into StatusTexts.
    for (const std::string& status : CScheduleFilePropPage::StatusTexts())
        m_Status->Append(ToWx(status));
    grid->Add(m_Status, 1, wxEXPAND);
    auto* controls = new wxBoxSizer(wxVERTICAL);
    controls->Add(grid, 0, wxEXPAND | wxBOTTOM, 8);
    m_SendForever = new wxCheckBox(this, P::kSendForeverId, "Send this file forever");
    m_OncePerRequest = new wxCheckBox(this, P::kOncePerRequestId, "Send once per file request");
    controls->Add(m_SendForever, 0, wxBOTTOM, 4);
    controls->Add(m_OncePerRequest, 0, wxBOTTOM, 8);
    auto* copiesRow = new wxBoxSizer(wxHORIZONTAL);
    copiesRow->Add(new wxStaticText(this, dialog_label::kScheduleCopies, "Num. of copies"), 0,
                   wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_Copies = new wxTextCtrl(this, P::kCopiesId);
    // Keeps signs and letters from being typed but does not limit the length, so ReadValues still
    // checks the range.
    m_Copies->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    copiesRow->Add(m_Copies);
    controls->Add(copiesRow, 0, wxBOTTOM, 4);
    m_RemoveWhenComplete = new wxCheckBox(this, P::kRemoveWhenCompleteId, " Remove file when complete");
    controls->Add(m_RemoveWhenComplete);
    SetSizer(BannerPage(this, controls));

    // The model is given the new check state, OnSendForever adjusts the page's values, and
    // ShowValues then shows them and sets which controls are enabled.
    m_SendForever->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        ReadValues();
        m_Page.OnSendForever();
        ShowValues();
    });
}

void CScheduleFilePageWindow::ShowValues() {
    m_FileName->ChangeValue(ToWx(m_Page.m_strFileName));
    m_Commands->SetSelection(m_Page.m_nCommandSelection);
    m_Status->SetSelection(m_Page.m_nStatusSelection);
    m_SendForever->SetValue(m_Page.m_bSendForever);
    m_OncePerRequest->SetValue(m_Page.m_bOncePerRequest);
    m_Copies->ChangeValue(wxString::Format("%d", m_Page.m_nCopies));
    m_RemoveWhenComplete->SetValue(m_Page.m_bRemoveWhenComplete);
    // The number of copies and the removal option follow the same condition, so they are enabled
    // and disabled together.
    m_Copies->Enable(m_Page.IsCopiesEnabled());
    m_RemoveWhenComplete->Enable(m_Page.IsCopiesEnabled());
}

void CScheduleFilePageWindow::ReadValues() {
    // With nothing chosen, GetSelection gives wxNOT_FOUND, which is -1, and the model receives it
    // as it is; the same goes for the status.
    m_Page.m_nCommandSelection = m_Commands->GetSelection();
    m_Page.m_nStatusSelection = m_Status->GetSelection();
    m_Page.m_bSendForever = m_SendForever->GetValue();
    m_Page.m_bOncePerRequest = m_OncePerRequest->GetValue();
    long copies = 0;
    // Empty text or a number beyond the int range leaves the model's earlier count in place. With
    // 5 in the model, "12" makes it 12, while "3000000000" exceeds 2147483647 and leaves 5, which
    // the next ShowValues puts back in the field.
    if (m_Copies->GetValue().ToLong(&copies) && copies >= 0 && copies <= INT32_MAX)
        m_Page.m_nCopies = static_cast<int>(copies);
    m_Page.m_bRemoveWhenComplete = m_RemoveWhenComplete->GetValue();
}

// ---- Makers ------------------------------------------------------------------------------------

void AddSchedulePageWindows(std::map<std::string, PageWindowMaker>& makers) {
    // Adds to the caller's map and leaves its other kinds alone; a maker already entered for one
    // of these two kinds is replaced.
    makers[page_kind::kSchedule] = MakePageWindowMaker<CSchedulePropPage, CSchedulePageWindow>();
    makers[page_kind::kScheduleFile] = MakePageWindowMaker<CScheduleFilePropPage, CScheduleFilePageWindow>();
}
