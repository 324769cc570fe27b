/*
 * Builds the main window's small dialogs and carries out the service check's user interface. A
 * constructor reads the current settings or paths into widgets, fits the sizer and places the
 * dialog; pressing OK then makes wxDialog call TransferDataFromWindow, which writes the widgets
 * back, while Cancel skips that step. CWxServiceControlUi turns requests from the service check
 * into windows: modal questions that return a choice, and one modeless progress window that has to
 * be opened before its position or caption can take effect.
 */
#include "shell/ui/shell_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>

#include "engine/plugin/protocol_library.h"
#include "foundation/command_ids.h"
#include "foundation/file_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/ui/dialog_placement.h"
#include "foundation/ui/help_button.h"
#include "foundation/user_interface.h"
#include "resources/dialog_labels.h"
#include "resources/window_strings.h"
#include "shell/application_paths.h"
#include "shell/ui/command_images.h"
#include "shell/ui/ui_text.h"

namespace {

// The picture at the side of both the About and the Service Control dialog.
constexpr uint32_t kAboutPicture = 293;
// The dialogs' ids, by which the language catalogue names their texts.
constexpr int kAboutDialogId = 100;
constexpr int kShopFloorOptionsDialogId = 329;
constexpr int kServiceControlDialogId = 605;
constexpr int kApplicationPathsDialogId = 606;
constexpr int kServiceProgressDialogId = 607;
// Texts looked up when they are needed: the tooltip of the disabled verify box, then the question
// and caption of the longer wait, then the caption of the stop error.
constexpr uint32_t kStrNoDirectoryToVerify = 23002;
constexpr uint32_t kStrTryLonger = 23003;
constexpr uint32_t kStrStoppingService = 23004;
constexpr uint32_t kStrCannotStopService = 23005;

// OK, Cancel and Help; Help opens the help document, and is disabled when none is installed.
wxSizer* OkCancelHelpButtons(wxDialog* dialog) {
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The spacer takes the spare width, so the buttons sit at the right edge. That works because
    // the callers add this row with wxEXPAND.
    buttons->AddStretchSpacer();
    auto* ok = new wxButton(dialog, wxID_OK, "OK");
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, 8);
    buttons->Add(new wxButton(dialog, wxID_CANCEL, "Cancel"), 0, wxRIGHT, 8);
    buttons->Add(CreateHelpButton(dialog, HelpDocumentPath()));
    return buttons;
}
const char kAboutNotice[] = "Copyright \xC2\xA9 Zorvanta. All rights reserved.";

}  // namespace

// ---- About ----------------------------------------------------------------------------------

void ListLoadedProtocols(std::vector<std::string>& optionalNames, std::vector<std::string>& includedNames) {
    // One string serves both walks: push_back copies it, so the next name can overwrite it.
    std::string name;
    // The call with a null pointer comes first and decides whether the loop runs at all. Names are
    // appended, so whatever the caller's vectors already hold stays in front.
    if (theProtocolLibrary.GetNextOptionalName(nullptr))
        while (theProtocolLibrary.GetNextOptionalName(&name))
            optionalNames.push_back(name);
    if (theProtocolLibrary.GetNextIncludedName(nullptr))
        while (theProtocolLibrary.GetNextIncludedName(&name))
            includedNames.push_back(name);
}

CAboutDlg::CAboutDlg(wxWindow* parent, const std::vector<std::string>& optionalProtocols,
                     const std::vector<std::string>& includedProtocols, std::string systemInfoTool)
    : wxDialog(parent, kAboutDialogId, "About Zorvanta"), m_SystemInfoTool(std::move(systemInfoTool)) {
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    const wxBitmap picture = GetPictureImage(kAboutPicture, wxSize(96, 128));
    // When the picture can't be made, a bitmap of the same 96 by 128 takes its place and the
    // layout stays the same.
    top->Add(new wxStaticBitmap(this, kAboutPictureId, picture.IsOk() ? picture : wxBitmap(96, 128)), 0, wxALL, 10);

    auto* text = new wxBoxSizer(wxVERTICAL);
    text->Add(new wxStaticText(this, kAboutVersionId, ToWx("Zorvanta DNC\n" + ProgramVersionLine())), 0, wxBOTTOM, 8);
    text->Add(new wxStaticText(this, kAboutNoticeId, wxString::FromUTF8(kAboutNotice)), 0, wxBOTTOM, 8);
    auto* list = new wxListBox(this, kAboutProtocolsId, wxDefaultPosition, wxSize(320, 160));
    for (const std::string& line : AboutProtocolLines(optionalProtocols, includedProtocols))
        list->Append(ToWx(line));
    text->Add(list, 1, wxEXPAND | wxBOTTOM, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, "&OK");
    ok->SetDefault();
    auto* systemInfo = new wxButton(this, kAboutSystemInfoId, "&System Info...");
    // The path was moved into the member, so the member is tested and not the moved-from
    // parameter. An empty path disables the button without asking the file system.
    systemInfo->Enable(!m_SystemInfoTool.empty() && FileExists(m_SystemInfoTool));
    systemInfo->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShellOpenFile(m_SystemInfoTool); });
    buttons->Add(ok, 0, wxRIGHT, 8);
    buttons->Add(systemInfo);
    text->Add(buttons, 0, wxALIGN_RIGHT);
    top->Add(text, 1, wxEXPAND | wxALL, 10);
    // Fitting comes before placing, so the dialog already has its final size when it is put over
    // its owner.
    SetSizerAndFit(top);
    PlaceDialogOverOwner(*this);
}

// ---- Application paths ------------------------------------------------------------------------

CApplicationPathsDlg::CApplicationPathsDlg(wxWindow* parent)
    : wxDialog(parent, kApplicationPathsDialogId, "Application Paths") {
    // The labels are indexed by SiblingProgram value, so their order must follow that enumeration.
    // A fifth program would need a fifth label and larger id and control arrays.
    static const char* const kLabels[] = {"Editor", "Viewer", "Virtual CNC", "Security"};
    auto* grid = new wxFlexGridSizer(4, 8, 8);
    grid->AddGrowableCol(1, 1);
    // The grid fills its four columns in the order of the Add calls. The empty texts hold the
    // header cells above the row labels and above the Browse buttons; without them the headings
    // would slip to the wrong columns.
    grid->Add(new wxStaticText(this, wxID_ANY, ""));
    grid->Add(new wxStaticText(this, dialog_label::kPathsProgram, "Program"));
    grid->Add(new wxStaticText(this, wxID_ANY, ""));
    grid->Add(new wxStaticText(this, dialog_label::kPathsParameters, "Parameters"));
    for (int row = 0; row < kSiblingProgramCount; ++row) {
        const auto program = static_cast<SiblingProgram>(row);
        grid->Add(new wxStaticText(this, dialog_label::kPathsFirstRow + row, kLabels[row]), 0, wxALIGN_CENTER_VERTICAL);
        // Control ids are unique within one dialog only: the first program field has 1285, as does
        // the verify box of the shop-floor dialog.
        m_Programs[row] = new wxTextCtrl(this, kPathProgramIds[row], ToWx(CApplicationPaths::GetProgram(program)),
                                         wxDefaultPosition, wxSize(360, -1));
        grid->Add(m_Programs[row], 1, wxEXPAND);
        auto* browse = new wxButton(this, kPathBrowseIds[row], "Browse...");
        // The row is captured by value, because the loop variable is gone by the time the button
        // is clicked.
        browse->Bind(wxEVT_BUTTON, [this, row](wxCommandEvent&) { OnBrowse(row); });
        grid->Add(browse);
        m_Parameters[row] =
            new wxTextCtrl(this, kPathParameterIds[row], ToWx(CApplicationPaths::GetParameters(program)),
                           wxDefaultPosition, wxSize(160, -1));
        grid->Add(m_Parameters[row], 0, wxEXPAND);
    }
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 1, wxEXPAND | wxALL, 10);
    top->Add(OkCancelHelpButtons(this), 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(top);
    PlaceDialogOverOwner(*this);
}

// Puts the chosen file into the row's text field. Cancelling leaves the field as it was, and a
// choice is not stored until the dialog is closed with OK.
void CApplicationPathsDlg::OnBrowse(int row) {
    wxFileDialog dialog(this, ToWx(LoadResourceString(window_string::kBrowseTitle)), wxEmptyString,
                        m_Programs[row]->GetValue(), wxFileSelectorDefaultWildcardStr, wxFD_OPEN);
    if (dialog.ShowModal() == wxID_OK)
        m_Programs[row]->SetValue(dialog.GetPath());
}

// Returning true lets the dialog close. The texts are stored as typed, with no check that the
// programs exist, and an emptied field is stored as an empty path.
bool CApplicationPathsDlg::TransferDataFromWindow() {
    for (int row = 0; row < kSiblingProgramCount; ++row)
        CApplicationPaths::SetProgram(static_cast<SiblingProgram>(row), ToUtf8(m_Programs[row]->GetValue()));
    return true;
}

// ---- Shop-floor options -----------------------------------------------------------------------

CShopFloorOptions::CShopFloorOptions(wxWindow* parent, bool directoryCanConfirm)
    : wxDialog(parent, kShopFloorOptionsDialogId, "Shop Floor Options") {
    const ShopFloorOptions options = ShopFloorOptions::FromSettings();
    auto* top = new wxBoxSizer(wxVERTICAL);
    // The position in this table is the index in m_Boxes: 0 full path, 1 right mouse, 2 explorer
    // drag, 3 verify user. The disabling below and TransferDataFromWindow rely on this order.
    const struct {
        int id;
        const char* text;
        bool value;
    } rows[] = {{kShopFullPathId, "Display full path information", options.fullPath},
                {kShopRightMouseId, "Allow right mouse menu open options", options.rightMouseOpen},
                {kShopExplorerDragId, "Allow file drag and drop from explorer", options.allowExplorerDrag},
                {kShopVerifyUserId, "Verify current user on start up", options.validateUser}};
    for (size_t i = 0; i < 4; ++i) {
        m_Boxes[i] = new wxCheckBox(this, rows[i].id, rows[i].text);
        m_Boxes[i]->SetValue(rows[i].value);
        top->Add(m_Boxes[i], 0, wxLEFT | wxRIGHT | wxTOP, 10);
    }
    // Without a configured directory no account can be confirmed: a ticked box would end every
    // later start. A box already ticked stays open so that it can be cleared.
    if (!CanOfferValidateUser(directoryCanConfirm, options.validateUser)) {
        // A disabled box keeps its value, so OK writes back what was loaded from the settings.
        m_Boxes[3]->Disable();
        m_Boxes[3]->SetToolTip(ToWx(LoadResourceString(kStrNoDirectoryToVerify)));
    }
    top->Add(new wxStaticText(this, dialog_label::kShopOptionsNote,
                              "Note: Zorvanta DNC must be restarted for any changes in these options to occur."),
             0, wxALL, 10);
    top->Add(OkCancelHelpButtons(this), 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(top);
    PlaceDialogOverOwner(*this);
}

bool CShopFloorOptions::TransferDataFromWindow() {
    // The boxes fill the structure by position, so a new or moved option has to change here, in
    // the table of the constructor and in ShopFloorOptions together. All four are written, changed
    // or not.
    ShopFloorOptions{m_Boxes[0]->GetValue(), m_Boxes[1]->GetValue(), m_Boxes[2]->GetValue(), m_Boxes[3]->GetValue()}
        .ToSettings();
    return true;
}

// ---- Service control --------------------------------------------------------------------------

CServiceControlDlg::CServiceControlDlg(wxWindow* parent, const std::string& message, bool yesEnabled)
    : wxDialog(parent, kServiceControlDialogId, "Service Control") {
    // The program's picture at the side, the texts beside it.
    auto* sides = new wxBoxSizer(wxHORIZONTAL);
    const wxBitmap picture = GetPictureImage(kAboutPicture, wxSize(96, 128));
    sides->Add(new wxStaticBitmap(this, wxID_ANY, picture.IsOk() ? picture : wxBitmap(96, 128)), 0, wxALL, 10);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    auto* running = new wxStaticText(this, 1280,
                                     "The Zorvanta DNC Service is currently running. You cannot run both the Zorvanta "
                                     "DNC Service and the Zorvanta DNC Application at the same time.");
    // Wrapping comes before the fit, so that the sizer counts the height of the broken lines.
    // FromDIP scales the 420 to the display's resolution. The message below it is not wrapped and
    // breaks only where it holds line ends.
    running->Wrap(FromDIP(420));
    texts->Add(running, 0, wxALL, 10);
    texts->Add(new wxStaticText(this, kServiceMessageId, ToWx(message)), 0, wxALL, 10);
    sides->Add(texts, 1, wxEXPAND);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(sides, 1, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* yes = new wxButton(this, kServiceYesId, "&YES");
    yes->Enable(yesEnabled);
    // The button has an id of its own and not a standard one, so wxDialog would not end by itself;
    // the handler ends it with the code that ShowControlDialog tests.
    yes->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_YES); });
    auto* cancel = new wxButton(this, kServiceCancelId, "&CANCEL");
    // Enter chooses CANCEL, so YES takes a deliberate choice.
    cancel->SetDefault();
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
    // No button here has wxID_CANCEL, which Escape looks for by default. Naming this one makes
    // Escape act like a click on it.
    SetEscapeId(kServiceCancelId);
    buttons->Add(yes, 0, wxRIGHT, 8);
    buttons->Add(cancel);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(top);
    PlaceDialogOverOwner(*this);
}

// The window has no parent and a caption without a close box, so the user is offered no button to
// close it; CWxServiceControlUi takes it down.
CModelessProgressBar::CModelessProgressBar()
    : wxDialog(nullptr, kServiceProgressDialogId, "Stopping DNC Service", wxDefaultPosition, wxSize(400, 60),
               wxCAPTION | wxSTAY_ON_TOP) {
    m_Gauge = new wxGauge(this, kServiceProgressId, 100);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(m_Gauge, 1, wxEXPAND | wxALL, 5);
    // SetSizer without a fit keeps the 400 by 60 given above; fitting would shrink the window
    // around the gauge.
    SetSizer(top);
    const wxSize screen = wxGetDisplaySize();
    // Half of the width is taken off the middle of the screen: on 1920 by 1080 the corner lands at
    // 760, 515.
    Move(screen.x / 2 - 200, screen.y / 2 - 25);
    Show();
}

// Keeps the value within the gauge's range of 0 to 100: 130 shows as 100 and -5 as 0.
void CModelessProgressBar::SetPosition(int position) { m_Gauge->SetValue(std::clamp(position, 0, 100)); }

int CWxServiceControlUi::ShowControlDialog(const std::string& message, bool yesEnabled) {
    CServiceControlDlg dialog(nullptr, message, yesEnabled);
    // Translates the wx result to the Windows-style code the interface returns. Every result other
    // than wxID_YES counts as cancel.
    return dialog.ShowModal() == wxID_YES ? IDYES : IDCANCEL;
}

// A second call keeps the window already open, so there is at most one.
void CWxServiceControlUi::OpenProgress() {
    if (m_Progress == nullptr)
        m_Progress = new CModelessProgressBar;
}

// Without an open window the position is dropped, not remembered for a later OpenProgress.
void CWxServiceControlUi::SetProgress(int position) {
    if (m_Progress != nullptr)
        m_Progress->SetPosition(position);
}

void CWxServiceControlUi::SetProgressCaption(const std::string& caption) {
    if (m_Progress != nullptr)
        m_Progress->SetTitle(ToWx(caption));
}

void CWxServiceControlUi::CloseProgress() {
    // Destroy lets wx delete the window once its pending events are done. The pointer is cleared
    // at once, so later calls do nothing and the destructor may close again after an explicit
    // close.
    if (m_Progress != nullptr)
        m_Progress->Destroy();
    m_Progress = nullptr;
}

bool CWxServiceControlUi::AskTryLonger() {
    // The one box path: over the newest modal dialog, brought back to the front after.
    MessageBoxRequest request;
    request.text = LoadResourceString(kStrTryLonger);
    request.type = MB_YESNO;
    request.caption = LoadResourceString(kStrStoppingService);
    return CurrentUserInterface().ShowMessageBox(request) == IDYES;
}

void CWxServiceControlUi::ShowStopError(const std::string& text) {
    MessageBoxRequest request;
    request.text = text;
    request.type = MB_OK | MB_ICONWARNING;
    request.caption = LoadResourceString(kStrCannotStopService);
    CurrentUserInterface().ShowMessageBox(request);
}

void CWxServiceControlUi::Wait(uint32_t milliseconds) {
    // Keeps the progress window painted while the service stops.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The end is tested before each pass: a wait of 0 returns without handling events, and a
    // longer one can overrun by the last pass.
    while (std::chrono::steady_clock::now() < end) {
        // With true, a call made from inside another yield returns quietly instead of raising an
        // assertion. Yield dispatches events of all kinds, so other handlers can run before Wait
        // returns.
        if (wxTheApp != nullptr)
            wxTheApp->Yield(true);
        // The short sleep keeps the loop from using a whole processor core.
        wxMilliSleep(10);
    }
}
