/*
 * Appends a submenu and, on GTK, hides its menu widget again straight away.
 */
#include "foundation/ui/submenu.h"

#ifdef __WXGTK__
#include "foundation/ui/gtk_call.h"
#endif

wxMenuItem* AppendSubmenu(wxMenu& menu, wxMenu* submenu, const wxString& text) {
    wxMenuItem* item = menu.AppendSubMenu(submenu, text);
#ifdef __WXGTK__
    // Fetched once, on the first call; a null result skips the hiding.
    static const auto hide = GtkCall<void (*)(GtkWidget*)>("gtk_widget_hide");
    if (hide != nullptr && submenu->m_menu != nullptr)
        hide(submenu->m_menu);
#endif
    return item;
}
