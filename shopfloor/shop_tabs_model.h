#pragma once
// The Terminal and Status tabs of the shop-floor window without their windows: each tab keeps
// one terminal screen per machine and shows the one of the selected machine. Sent and received
// characters go to the Terminal tab, the machine's log lines to the Status tab. The tabs hand
// their Delete, New and Properties commands on to the machine list.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "foundation/command_table.h"
#include "shopfloor/shop_doc.h"
#include "shopfloor/terminal_screen.h"

class IShopTabsHost {
public:
    virtual ~IShopTabsHost() = default;
    virtual void ScreenAdded(int page, CMachine* machine) = 0;
    // Called before the screen is destroyed.
    virtual void ScreenRemoved(int page, CMachine* machine) = 0;
    // The page shows another screen (or none).
    virtual void ShownChanged(int page) = 0;
    // Text went onto the machine's screen.
    virtual void ScreenWritten(int page, CMachine* machine) = 0;
};

class CShopTabsModel : public IShopView {
public:
    enum Page : int { kTerminalPage = 0, kStatusPage = 1, kPageCount = 2 };

    CShopTabsModel(CShopDoc& document, IShopTabsHost& host);
    ~CShopTabsModel() override;
    CShopTabsModel(const CShopTabsModel&) = delete;
    CShopTabsModel& operator=(const CShopTabsModel&) = delete;

    // A screen per machine on both pages; then progress records may reach the views.
    void InitialUpdate();

    // The tab shown: its page becomes visible, the other hidden.
    void SetCurrentPage(int page);
    int GetCurrentPage() const { return m_CurrentPage; }
    bool IsPageVisible(int page) const;
    CMachine* ShownMachine(int page) const;
    CTerminalScreen* Screen(int page, CMachine* machine) const;
    size_t ScreenCount(int page) const;

    // Typing into a screen: echoed there and sent to the current machine while its port is open.
    void Type(int page, CMachine* machine, char character, int repeat);

    // The tabs' step of the window's command path, ahead of the list's while the tabs have the
    // focus: Delete, New and Properties go on to the machine list, enabled by the same test.
    CCommandTable& GetCommands() { return m_Commands; }

    // IShopView
    void OnShopUpdate(CFileOperation* record) override;
    void OnShopMachineSelected(CMachine* machine) override;

private:
    struct PageState {
        std::map<CMachine*, std::unique_ptr<CTerminalScreen>> screens;
        CMachine* shown = nullptr;
        bool visible = false;
    };
    void AddScreen(int page, CMachine* machine);
    void RemoveScreen(int page, CMachine* machine);
    void SelectMachine(int page, CMachine* machine);
    void Write(int page, CMachine* machine, const std::string& text);

    CShopDoc& m_Document;
    IShopTabsHost& m_Host;
    std::array<PageState, kPageCount> m_Pages;
    int m_CurrentPage = kTerminalPage;
    CCommandTable m_Commands;
};
