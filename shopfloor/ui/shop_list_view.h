#pragma once
// The machine list of the shop-floor window: a report list over CShopListModel. Rows show the
// machine with its picture and activity mark, the file, rates and byte counts.

#include <wx/listctrl.h>

#include "shopfloor/shop_list_model.h"
#include "shopfloor/ui/machine_pictures.h"

inline constexpr const char* kShopClipboardFormat = "ZShopV100";
// The menu resource of the list's context menu.
inline constexpr uint32_t kShopListContextMenu = 153;

class CShopLView : public wxListCtrl, public IShopListHost {
public:
    CShopLView(wxWindow* parent, CShopDoc& document);
    ~CShopLView() override;

    // Columns, rows, then the machines' start-up actions.
    void InitialUpdate();
    CShopListModel& Model() { return m_Model; }
    CMachinePictures& Pictures() { return m_Pictures; }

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
    // Columns the user never sized: their share of clientWidth, or what their texts need.
    void FitColumns(int clientWidth);
    void ShowRow(long row);
    void OnFocused(wxListEvent& event);
    void OnBeginLabelEdit(wxListEvent& event);
    void OnEndLabelEdit(wxListEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnColumnDragged(wxListEvent& event);
    void OnActivated(wxListEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);

    CShopListModel m_Model;
    CMachinePictures m_Pictures;
    std::vector<int> m_ContentWidths;  // what each column's caption and texts need
    bool m_Filling = false;
    bool m_RenameRequested = false;  // an in-place edit starts only through Rename
};
