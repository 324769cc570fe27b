#pragma once
// Checks of what the window shows against the one command path: an item is enabled only when a
// step carries its command out, and no enabled item is inert.

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <cstdint>
#include <set>
#include <string>

#include "foundation/command_ids.h"
#include "shell/ui/main_frame.h"

// Every item of the menu and its sub-menus, after its update pass; the enabled ids go into
// enabled. The number of items checked.
inline int CheckMenuRoute(CMainFrame& main, wxMenu& menu, const std::string& where, std::set<uint32_t>& enabled) {
    int checked = 0;
    for (wxMenuItem* item : menu.GetMenuItems()) {
        if (item->IsSeparator())
            continue;
        if (item->IsSubMenu()) {
            checked += CheckMenuRoute(main, *item->GetSubMenu(), where, enabled);
            continue;
        }
        const uint32_t id = FromWxId(item->GetId());
        const RoutedCommandState routed = main.QueryRoutedCommand(id, &menu);
        const std::string label = item->GetItemLabelText().utf8_str().data();
        EXPECT_FALSE(routed.IsInert()) << where << ": " << id << " \"" << label << "\" is enabled and inert";
        EXPECT_EQ(item->IsEnabled(), routed.state.enabled && routed.handled) << where << ": " << id << " " << label;
        ++checked;
        if (item->IsEnabled())
            enabled.insert(id);
    }
    return checked;
}

// Every button of the main window's toolbar, after its update pass.
inline void CheckToolbarRoute(CMainFrame& main, const std::string& where, std::set<uint32_t>& enabled) {
    wxToolBar* toolbar = main.GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    toolbar->UpdateWindowUI();
    for (size_t i = 0; i < toolbar->GetToolsCount(); ++i) {
        const wxToolBarToolBase* tool = toolbar->GetToolByPos(static_cast<int>(i));
        if (tool->IsSeparator())
            continue;
        const uint32_t id = FromWxId(tool->GetId());
        const RoutedCommandState routed = main.QueryRoutedCommand(id, toolbar);
        EXPECT_FALSE(routed.IsInert()) << where << ", toolbar: " << id;
        EXPECT_EQ(tool->IsEnabled(), routed.state.enabled && routed.handled) << where << ", toolbar: " << id;
        if (tool->IsEnabled())
            enabled.insert(id);
    }
}
