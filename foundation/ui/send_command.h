#pragma once
// Commands a window's own input (a key, a double click) starts: they go the one command path from
// that window, as the menu's and the toolbar's do.

#include <cstdint>

class wxWindow;

// The command id sent the command path from view; false when no step of the path knows it.
bool SendCommand(wxWindow& view, uint32_t id);
// Del and F2 are a view's Delete and Rename commands' keys: they go the command path from view.
// False for any other key.
bool SendDeleteRenameKey(wxWindow& view, int keyCode, uint32_t deleteId, uint32_t renameId);
