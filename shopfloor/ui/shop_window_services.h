#pragma once
// What the shop-floor windows take from the program around them: its menus (stripped by the
// user's menu permissions) and the dialog that edits a machine. The program installs them once;
// tests may install their own sheet.

#include <functional>

class CMachine;
class wxMenu;
class wxMenuBar;
class wxWindow;

struct ShopWindowServices {
    // The menu bar of a menu resource; null when there is none.
    std::function<wxMenuBar*(uint32_t menuId)> createMenuBar;
    // The first pop-up of a menu resource; null when there is none.
    std::function<wxMenu*(uint32_t menuId)> createPopupMenu;
    // The seven set-up pages over the machine; true when confirmed and applied. Empty: the
    // program's own sheet.
    std::function<bool(wxWindow* parent, CMachine& machine)> showMachineProperties;
};

ShopWindowServices& GetShopWindowServices();
