#pragma once
// The web tab (224): a URL node's address, or a web-type file, in an embedded web view. The node's
// labels (date, time, size, path) exist but stay hidden. Back, Forward, Stop, Refresh and Home act
// on the view (Back and Forward while the view can go there, Stop while a page loads); Fullscreen
// opens the address in a web document of its own. Where no web engine is installed the tab says
// so instead of showing a page.

#include <wx/weakref.h>
#include <wx/window.h>

#include <string>

#include "celltree/tab_dialog_factory.h"
#include "explorer/file_tab_model.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/web_address.h"
#include "foundation/command_table.h"

class wxStaticText;
class wxWebView;

class CCellTabWebDlg : public CCellTabDialog, public ICellTabWindow, public ICellTabCommands {
public:
    static constexpr int kTemplateId = 224;
    static constexpr int kBrowserId = 1209;
    static constexpr int kInfoBoxId = 1166;
    static constexpr int kDateId = 1199;
    static constexpr int kTimeId = 1202;
    static constexpr int kSizeId = 1198;
    static constexpr int kPathId = 1190;
    static constexpr uint32_t kStrBrowser = 359;

    CCellTabWebDlg(CCellNodeBase* node, CellParentWindow parent);
    ~CCellTabWebDlg() override;

    wxWindow* CreateTab(wxWindow* parent) override;
    void OnNodeHint(CCellHint* hint, uint32_t code) override;
    ICommandTarget& GetTabCommands() override { return m_Commands; }

    // What the view was sent to (empty before the tab's window exists).
    const std::string& GetAddress() const { return m_Address; }
    const WebBrowserState& GetState() const { return m_State; }
    // The web view; null without a web engine or once the window is gone.
    wxWebView* GetWebView() const;
    const FileTabTexts& GetTexts() const { return m_Texts; }

private:
    void LoadNodeFile();
    void UpdateFileLabels();
    void ShowTexts();
    void CreateBrowser(wxWindow* panel);
    // What the node's path leads to; the view follows it when it changes.
    std::string NodeAddress() const;
    void FollowNodeAddress();
    void RegisterCommands();

    NodeFileSource m_File;  // a file node's file (a zip entry's temporary copy goes with the tab)
    uint64_t m_FileSize = 0;
    std::string m_Address;
    WebBrowserState m_State;
    FileTabTexts m_Texts;
    CCommandTable m_Commands;
    wxWeakRef<wxWindow> m_Panel;
    wxWeakRef<wxWindow> m_Browser;
    wxStaticText* m_Name = nullptr;
    wxStaticText* m_Date = nullptr;
    wxStaticText* m_Time = nullptr;
    wxStaticText* m_Size = nullptr;
    wxStaticText* m_Path = nullptr;
};
