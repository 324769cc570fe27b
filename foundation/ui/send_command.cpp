/*
 * Turns a window's own input into a menu command event that starts at that window and climbs the
 * wx handler chain.
 */
#include "foundation/ui/send_command.h"

#include <wx/event.h>
#include <wx/window.h>

#include "foundation/command_ids.h"

bool SendCommand(wxWindow& view, uint32_t id) {
    wxCommandEvent command(wxEVT_MENU, ToWxId(id));
    command.SetEventObject(&view);
    return view.ProcessWindowEvent(command);
}

bool SendDeleteRenameKey(wxWindow& view, int keyCode, uint32_t deleteId, uint32_t renameId) {
    if (keyCode != WXK_DELETE && keyCode != WXK_F2)
        return false;
    // The key counts as handled even when nothing took the command.
    SendCommand(view, keyCode == WXK_DELETE ? deleteId : renameId);
    return true;
}
