#pragma once
// What the job windows take from the program around them: its menus, stripped by the user's menu
// permissions. The program installs them once (with the job template).

#include <cstddef>
#include <cstdint>
#include <functional>

class wxMenu;
class wxMenuBar;

struct JobWindowServices {
    // The menu bar of a menu resource; null when there is none.
    std::function<wxMenuBar*(uint32_t menuId)> createMenuBar;
    // The pop-up at index of a menu resource; null when there is none.
    std::function<wxMenu*(uint32_t menuId, size_t index)> createPopupMenu;
};

JobWindowServices& GetJobWindowServices();
