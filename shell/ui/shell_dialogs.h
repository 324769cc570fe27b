#pragma once
// The main window's small dialogs: About (100), Application Paths (606), Shop Floor Options
// (329), Service Control (605) with the "Stopping DNC Service" progress window (607). Each is an
// adapter over a window-free model; controls keep their numeric ids.

#include <wx/dialog.h>

#include <array>
#include <string>
#include <vector>

#include "shell/service_control.h"
#include "shell/shell_options.h"

class wxButton;
class wxCheckBox;
class wxGauge;
class wxListBox;
class wxStaticText;
class wxTextCtrl;

// Control ids.
inline constexpr int kAboutPictureId = 1277;
inline constexpr int kAboutVersionId = 1082;
inline constexpr int kAboutNoticeId = 2500;
inline constexpr int kAboutProtocolsId = 2501;
inline constexpr int kAboutSystemInfoId = 1261;
inline constexpr int kShopFullPathId = 1282;
inline constexpr int kShopRightMouseId = 1283;
inline constexpr int kShopExplorerDragId = 1284;
inline constexpr int kShopVerifyUserId = 1285;
inline constexpr int kServiceMessageId = 1296;
inline constexpr int kServiceYesId = 1295;
inline constexpr int kServiceCancelId = 1297;
inline constexpr int kServiceProgressId = 1298;
inline constexpr std::array<int, 4> kPathProgramIds{1285, 1286, 1287, 1288};
inline constexpr std::array<int, 4> kPathBrowseIds{1289, 1290, 1291, 1292};
inline constexpr std::array<int, 4> kPathParameterIds{1293, 1124, 1125, 1126};

class CAboutDlg : public wxDialog {
public:
    // The protocol names of the loaded plug-ins; the system information tool (empty: none, and
    // the button is disabled).
    CAboutDlg(wxWindow* parent, const std::vector<std::string>& optionalProtocols,
              const std::vector<std::string>& includedProtocols, std::string systemInfoTool = {});

private:
    std::string m_SystemInfoTool;
};

// The loaded plug-ins' names, optional (object types 200..299) and included.
void ListLoadedProtocols(std::vector<std::string>& optionalNames, std::vector<std::string>& includedNames);

class CApplicationPathsDlg : public wxDialog {
public:
    explicit CApplicationPathsDlg(wxWindow* parent);
    // Stores the four program paths (the parameters texts are shown, never written).
    bool TransferDataFromWindow() override;

private:
    void OnBrowse(int row);
    std::array<wxTextCtrl*, 4> m_Programs{};
    std::array<wxTextCtrl*, 4> m_Parameters{};
};

class CShopFloorOptions : public wxDialog {
public:
    // directoryCanConfirm: a backend that can confirm directory accounts is installed.
    CShopFloorOptions(wxWindow* parent, bool directoryCanConfirm);
    bool TransferDataFromWindow() override;

private:
    wxCheckBox* m_Boxes[4] = {};
};

class CServiceControlDlg : public wxDialog {
public:
    CServiceControlDlg(wxWindow* parent, const std::string& message, bool yesEnabled);
};

class CModelessProgressBar : public wxDialog {
public:
    CModelessProgressBar();
    void SetPosition(int position);

private:
    wxGauge* m_Gauge = nullptr;
};

// The service check's user interface in windows. Waits keep the progress window painted.
class CWxServiceControlUi : public IServiceControlUi {
public:
    ~CWxServiceControlUi() override { CloseProgress(); }
    int ShowControlDialog(const std::string& message, bool yesEnabled) override;
    void OpenProgress() override;
    void SetProgress(int position) override;
    void SetProgressCaption(const std::string& caption) override;
    void CloseProgress() override;
    bool AskTryLonger() override;
    void ShowStopError(const std::string& text) override;
    void Wait(uint32_t milliseconds) override;

private:
    CModelessProgressBar* m_Progress = nullptr;
};
