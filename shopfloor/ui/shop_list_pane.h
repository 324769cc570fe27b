#pragma once
// The machine list of the shop-floor window: a report list over CShopListModel. Rows show the
// machine, the file, rates and byte counts; the first column's picture is the activity mark.

#include <wx/listctrl.h>

#include "shopfloor/shop_list_model.h"

inline constexpr const char* kShopClipboardFormat = "ZShopV100";
// The menu resource of the list's context menu.
inline constexpr uint32_t kShopListContextMenu = 153;

class CShopListPane : public wxListCtrl, public IShopListHost {
public:
    CShopListPane(wxWindow* parent, CShopDoc& document);
    ~CShopListPane() override;

    // Columns, rows, then the machines' start-up actions.
    void InitialUpdate();
    CShopListModel& Model() { return m_Model; }

    // IShopListHost
    bool ShowMachineProperties(CMachine& machine) override;
    void SetClipboardMachine(const std::vector<uint8_t>& block) override;
    std::optional<std::vector<uint8_t>> GetClipboardMachine() override;
    void BeginRename(int row) override;
    void RowsReplaced(int focus) override;
    void RowChanged(int row) override;

private:
    void SetupColumns();
    void ApplyDefaultWidths(wxSizeEvent& event);
    void ShowRow(long row);
    void OnFocused(wxListEvent& event);
    void OnEndLabelEdit(wxListEvent& event);
    void OnColumnDragged(wxListEvent& event);
    void OnActivated(wxListEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);

    CShopListModel m_Model;
    wxImageList m_Marks;
    bool m_Filling = false;
};
