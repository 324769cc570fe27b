#include "shell/ui/blocked_tooltips.h"

#include <wx/defs.h>

#ifdef __WXGTK__
#include <mutex>

#include "foundation/ui/gtk_call.h"
#endif

namespace {

#ifdef __WXGTK__
using GType = unsigned long;
using TypeFunction = GType (*)();
using ClassRef = void* (*)(GType);
using OverrideClassHandler = void (*)(const char*, GType, void (*)());
using ChainFromOverridden = void (*)(void*, ...);
using CurrentGrab = GtkWidget* (*)();
using IsAncestor = int (*)(GtkWidget*, GtkWidget*);

struct GtkCalls {
    ChainFromOverridden chain = GtkCall<ChainFromOverridden>("g_signal_chain_from_overridden_handler");
    CurrentGrab currentGrab = GtkCall<CurrentGrab>("gtk_grab_get_current");
    IsAncestor isAncestor = GtkCall<IsAncestor>("gtk_widget_is_ancestor");
    bool Ok() const { return chain != nullptr && currentGrab != nullptr && isAncestor != nullptr; }
};

const GtkCalls& Calls() {
    static const GtkCalls calls;
    return calls;
}

// The class handler of "query-tooltip" for buttons: no tooltip for a button outside the window
// that holds the input (a modal dialog, the newest one), else what GTK's own handler answers.
int QueryButtonTooltip(GtkWidget* button, int x, int y, int keyboardMode, void* tooltip) {
    const GtkCalls& gtk = Calls();
    GtkWidget* holder = gtk.currentGrab();
    if (holder != nullptr && holder != button && gtk.isAncestor(button, holder) == 0)
        return 0;
    int shown = 0;
    gtk.chain(button, x, y, keyboardMode, tooltip, &shown);
    return shown;
}
#endif

}  // namespace

void KeepTooltipsOffBlockedButtons() {
#ifdef __WXGTK__
    static std::once_flag installed;
    std::call_once(installed, [] {
        const auto buttonType = GtkCall<TypeFunction>("gtk_button_get_type");
        const auto classRef = GtkCall<ClassRef>("g_type_class_ref");
        const auto override = GtkCall<OverrideClassHandler>("g_signal_override_class_handler");
        if (buttonType == nullptr || classRef == nullptr || override == nullptr || !Calls().Ok())
            return;
        // The signal is looked up through the class, which must exist (kept for the process).
        classRef(buttonType());
        override("query-tooltip", buttonType(), reinterpret_cast<void (*)()>(&QueryButtonTooltip));
    });
#endif
}
