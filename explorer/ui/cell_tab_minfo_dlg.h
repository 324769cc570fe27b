#pragma once
// The machine information tab (214): the icon, name and description of the root, a cell or a
// machine, and its message log with the newest line on top. Renames, log lines and queued
// updates (the description) change it.

#include <wx/weakref.h>
#include <wx/window.h>

#include "celltree/tab_dialog_factory.h"
#include "explorer/info_tab_model.h"
#include "explorer/ui/cell_info_view.h"

class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

class CCellTabMInfoDlg : public CCellTabDialog, public ICellTabWindow {
public:
    static constexpr int kTemplateId = 214;
    static constexpr int kEmptyStaticId = 2032;
    static constexpr int kDescriptionBoxId = 1166;
    static constexpr int kDescriptionId = 1188;
    static constexpr int kLogId = 1196;

    CCellTabMInfoDlg(CCellNodeBase* node, CellParentWindow parent);
    ~CCellTabMInfoDlg() override;

    wxWindow* CreateTab(wxWindow* parent) override;
    void OnNodeHint(CCellHint* hint, uint32_t code) override;

    const InfoTabModel& GetModel() const { return m_Model; }

private:
    void ShowLog();

    InfoTabModel m_Model;
    wxWeakRef<wxWindow> m_Panel;
    wxStaticBitmap* m_Icon = nullptr;
    wxStaticText* m_Name = nullptr;
    wxTextCtrl* m_Description = nullptr;
    wxTextCtrl* m_Log = nullptr;
};
