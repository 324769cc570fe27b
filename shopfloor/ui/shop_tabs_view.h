#pragma once
// The Terminal / Status tabs of the shop-floor window: a notebook with one panel per tab, each
// holding a terminal window per machine of which only the selected machine's is shown.

#include <wx/notebook.h>

#include <array>
#include <map>

#include "shopfloor/shop_tabs_model.h"

class CTerminal;

class CShopMTView : public wxNotebook, public IShopTabsHost {
public:
    CShopMTView(wxWindow* parent, CShopDoc& document);
    ~CShopMTView() override;

    void InitialUpdate() { m_Model.InitialUpdate(); }
    CShopTabsModel& Model() { return m_Model; }
    wxPanel* Page(int page) const { return m_Pages[static_cast<size_t>(page)]; }
    CTerminal* Terminal(int page, CMachine* machine) const;
    // The terminal the page shows; null when none.
    CTerminal* ShownTerminal(int page) const;

    // IShopTabsHost
    void ScreenAdded(int page, CMachine* machine) override;
    void ScreenRemoved(int page, CMachine* machine) override;
    void ShownChanged(int page) override;
    void ScreenWritten(int page, CMachine* machine) override;

private:
    void OnPageChanged(wxBookCtrlEvent& event);
    void OnPageSize(int page);

    std::array<wxPanel*, CShopTabsModel::kPageCount> m_Pages{};
    std::array<std::map<CMachine*, CTerminal*>, CShopTabsModel::kPageCount> m_Terminals;
    CShopTabsModel m_Model;
};
