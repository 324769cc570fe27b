#pragma once
// The file content tab (263): a file node's content in the viewer (text, hexadecimal or log) with
// its path, date, time and size. What is shown comes from FileTabModel; a large file loads in
// the background and a 100 ms timer polls the load (and takes the result of a remote fetch).
// Opening the tab puts every viewer of the process into text mode.

#include <wx/weakref.h>
#include <wx/window.h>

#include <array>
#include <memory>

#include "celltree/tab_dialog_factory.h"
#include "explorer/file_tab_model.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_tab_parts.h"
#include "explorer/ui/text_edit.h"

class wxStaticBitmap;
class wxStaticText;
class wxTimer;

class CCellTabXTextDlg : public CCellTabDialog, public ICellTabWindow {
public:
    static constexpr int kTemplateId = 263;
    static constexpr int kInfoBoxId = 1166;
    static constexpr int kDateId = 1199;
    static constexpr int kTimeId = 1202;
    static constexpr int kSizeId = 1198;
    static constexpr int kViewerId = CTextEdit::kControlId;
    static constexpr int kPollTimerId = 1413;
    static constexpr int kPollMs = 100;

    CCellTabXTextDlg(CCellNodeBase* node, CellParentWindow parent);
    ~CCellTabXTextDlg() override;

    wxWindow* CreateTab(wxWindow* parent) override;
    void OnNodeHint(CCellHint* hint, uint32_t code) override;

    const FileTabModel& GetModel() const { return m_Model; }
    CTextEdit& GetViewer() { return m_Viewer; }

private:
    class ViewerFeed : public IFileTabViewer {
    public:
        explicit ViewerFeed(CTextEdit& viewer) : m_Viewer(viewer) {}
        void OpenFile(const std::string& path) override { m_Viewer.OpenFile(path); }
        void SetText(const std::string& text) override { m_Viewer.SetText(text); }

    private:
        CTextEdit& m_Viewer;
    };
    class PollTimer;

    void CreateControls(wxWindow* panel);
    void ShowTexts();
    void Poll();

    CTextEdit m_Viewer;
    ViewerFeed m_Feed{m_Viewer};
    FileTabModel m_Model{m_Feed};
    std::unique_ptr<PollTimer> m_Timer;
    wxWeakRef<wxWindow> m_Panel;
    wxStaticBitmap* m_Icon = nullptr;
    wxStaticText* m_Name = nullptr;
    wxStaticText* m_Date = nullptr;
    wxStaticText* m_Time = nullptr;
    wxStaticText* m_Size = nullptr;
    cell_tab::ViewerBar m_Bar;
    // Check states of the Text, Binary and Log buttons.
    std::array<int, 3> m_ModeChecks{};
};
