#pragma once
// The folder tab (194): a node's icon, name and description. Shown for buildings, folders,
// schedules, status and protocol nodes; only a rename changes it.

#include <wx/weakref.h>
#include <wx/window.h>

#include "celltree/tab_dialog_factory.h"
#include "explorer/info_tab_model.h"
#include "explorer/ui/cell_info_view.h"

class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

class CCellTabFolderDlg : public CCellTabDialog, public ICellTabWindow {
public:
    static constexpr int kTemplateId = 194;
    static constexpr int kUpperBoxId = 1204;
    static constexpr int kLowerBoxId = 1166;
    static constexpr int kDescriptionId = 1248;
    static constexpr int kTopBoxId = 1205;
    static constexpr int kTopLineId = 1188;
    static constexpr int kRightEditId = 1167;

    CCellTabFolderDlg(CCellNodeBase* node, CellParentWindow parent);
    ~CCellTabFolderDlg() override;

    wxWindow* CreateTab(wxWindow* parent) override;
    void OnNodeHint(CCellHint* hint, uint32_t code) override;

    const InfoTabModel& GetModel() const { return m_Model; }

private:
    InfoTabModel m_Model;
    wxWeakRef<wxWindow> m_Panel;
    wxStaticBitmap* m_Icon = nullptr;
    wxStaticText* m_Name = nullptr;
    wxTextCtrl* m_Description = nullptr;
};
