#pragma once
// The command transfer tab (107): what a command is doing. Its name and status, the file being
// sent or received with its date, time and size, the progress, the bytes that went through, the
// machine's description, and a viewer of the newest transferred bytes (text or hexadecimal) or
// of the machine's recent log lines. Everything comes from the command and its machine through
// TransferTabPresenter; the tab changes nothing in them.
//
// Ctrl+Plus and Ctrl+Minus (commands 32905 and 32906) refresh the viewer while the focus is in
// the tab.

#include <wx/weakref.h>
#include <wx/window.h>

#include <array>

#include "celltree/tab_dialog_factory.h"
#include "explorer/transfer_tab_presenter.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_tab_parts.h"
#include "explorer/ui/text_edit.h"

class wxButton;
class wxGauge;
class wxPanel;
class wxRadioButton;
class wxStaticBitmap;
class wxStaticBox;
class wxStaticText;

class CCellTabPLinkDlg : public CCellTabDialog, public ICellTabWindow {
public:
    static constexpr int kTemplateId = 107;
    static constexpr int kProgressId = 1165;
    static constexpr int kInfoBoxId = 1166;
    static constexpr int kMachineMemoId = 1203;
    static constexpr int kDateId = 1199;
    static constexpr int kTimeId = 1202;
    static constexpr int kSizeId = 1198;
    static constexpr int kTransferredId = 1276;
    static constexpr int kPathBoxId = cell_tab::kPathBoxId;
    static constexpr int kPathId = cell_tab::kPathId;
    static constexpr int kZoomInId = cell_tab::kZoomInId;
    static constexpr int kZoomOutId = cell_tab::kZoomOutId;
    static constexpr int kTextModeId = cell_tab::kTextModeId;
    static constexpr int kBinaryModeId = cell_tab::kBinaryModeId;
    static constexpr int kLogModeId = cell_tab::kLogModeId;
    static constexpr int kViewerId = CTextEdit::kControlId;
    static constexpr uint32_t kCmdRefreshPlus = 32905;
    static constexpr uint32_t kCmdRefreshMinus = 32906;
    static constexpr uint32_t kZoomInImage = cell_tab::kZoomInImage;
    static constexpr uint32_t kZoomOutImage = cell_tab::kZoomOutImage;

    CCellTabPLinkDlg(CCellNodeBase* node, CellParentWindow parent);
    ~CCellTabPLinkDlg() override;

    wxWindow* CreateTab(wxWindow* parent) override;
    void OnNodeHint(CCellHint* hint, uint32_t code) override;
    // A forced refresh of the viewer while the command exists.
    void Refresh();

    const TransferTabPresenter& GetPresenter() const { return m_Presenter; }
    CTextEdit& GetViewer() { return m_Viewer; }

private:
    // The viewer as the presenter drives it.
    class ViewerFeed : public ITransferViewer {
    public:
        explicit ViewerFeed(CTextEdit& viewer) : m_Viewer(viewer) {}
        void SetBuffer(const char* data, int length, int offset) override;
        void AddLogLine(const char* text) override;
        void Refresh(bool reformat, bool force) override;

    private:
        CTextEdit& m_Viewer;
    };

    void CreateControls(wxPanel* panel);
    void ShowTexts();
    void ShowMachineMemo();
    void BindCommands(wxPanel* panel);

    CommandTransferSource m_Source;
    CTextEdit m_Viewer;
    ViewerFeed m_Feed{m_Viewer};
    TransferTabPresenter m_Presenter{m_Source, m_Feed};
    wxWeakRef<wxWindow> m_Panel;
    wxStaticBitmap* m_Icon = nullptr;
    wxStaticText* m_NameLine = nullptr;
    wxGauge* m_Progress = nullptr;
    wxStaticBox* m_InfoBox = nullptr;
    wxStaticText* m_MachineMemo = nullptr;
    wxStaticText* m_Date = nullptr;
    wxStaticText* m_Time = nullptr;
    wxStaticText* m_Size = nullptr;
    wxStaticText* m_Transferred = nullptr;
    wxStaticText* m_Path = nullptr;
    cell_tab::ViewerBar m_Bar;
    // Check states of the Text, Binary and Log buttons.
    std::array<int, 3> m_ModeChecks{};
};
