#include "foundation/ui/submenu.h"

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

wxMenuItem* AppendSubmenu(wxMenu& menu, wxMenu* submenu, const wxString& text) {
    wxMenuItem* item = menu.AppendSubMenu(submenu, text);
#ifdef __WXGTK__
    // GTK is loaded with wx; its development headers are not needed for one call.
    using HideWidget = void (*)(GtkWidget*);
    static const auto hide = reinterpret_cast<HideWidget>(dlsym(RTLD_DEFAULT, "gtk_widget_hide"));
    if (hide != nullptr && submenu->m_menu != nullptr)
        hide(submenu->m_menu);
#endif
    return item;
}
