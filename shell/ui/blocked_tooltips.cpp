#include "shell/ui/blocked_tooltips.h"

#include <wx/defs.h>

#ifdef __WXGTK__
#include <cstring>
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
// The toolkit's list cell, as g_list_* hand it out.
struct ToolkitList {
    void* data;
    ToolkitList* next;
    ToolkitList* previous;
};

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

// A tooltip already showing when a modal window opens stays drawn under or over it, with nothing
// to take it away while the pointer rests (the user manager's wait lets one come up, then the login
// box opens over it): the opening of a modal window hides every tooltip shown.
struct TooltipWindowCalls {
    using Toplevels = ToolkitList* (*)();
    using FreeList = void (*)(ToolkitList*);
    using TypeName = const char* (*)(void*);
    using WidgetTest = int (*)(void*);
    using Hide = void (*)(void*);
    using IsA = int (*)(void*, GType);

    Toplevels toplevels = GtkCall<Toplevels>("gtk_window_list_toplevels");
    FreeList freeList = GtkCall<FreeList>("g_list_free");
    TypeName typeName = GtkCall<TypeName>("g_type_name_from_instance");
    WidgetTest visible = GtkCall<WidgetTest>("gtk_widget_get_visible");
    WidgetTest modal = GtkCall<WidgetTest>("gtk_window_get_modal");
    Hide hide = GtkCall<Hide>("gtk_widget_hide");
    IsA isA = GtkCall<IsA>("g_type_check_instance_is_a");
    TypeFunction windowType = GtkCall<TypeFunction>("gtk_window_get_type");
    bool Ok() const {
        return toplevels != nullptr && freeList != nullptr && typeName != nullptr && visible != nullptr &&
               modal != nullptr && hide != nullptr && isA != nullptr && windowType != nullptr;
    }
};

const TooltipWindowCalls& WindowCalls() {
    static const TooltipWindowCalls calls;
    return calls;
}

void HideShownTooltips() {
    const TooltipWindowCalls& gtk = WindowCalls();
    ToolkitList* windows = gtk.toplevels();
    for (ToolkitList* window = windows; window != nullptr; window = window->next) {
        if (std::strcmp(gtk.typeName(window->data), "GtkTooltipWindow") == 0 && gtk.visible(window->data) != 0)
            gtk.hide(window->data);
    }
    gtk.freeList(windows);
}

// The emission hook of every widget's "map": the first value is the widget mapped.
int OnWidgetMapped(void* /*hint*/, unsigned /*count*/, const void* values, void* /*data*/) {
    static const auto objectOf = GtkCall<void* (*)(const void*)>("g_value_get_object");
    const TooltipWindowCalls& gtk = WindowCalls();
    void* widget = objectOf != nullptr ? objectOf(values) : nullptr;
    if (widget != nullptr && gtk.isA(widget, gtk.windowType()) != 0 && gtk.modal(widget) != 0)
        HideShownTooltips();
    return 1;  // stay installed
}

void HideTooltipsWhenAModalWindowOpens() {
    using WidgetType = GType (*)();
    using Lookup = unsigned (*)(const char*, GType);
    using AddHook =
        unsigned long (*)(unsigned, unsigned, int (*)(void*, unsigned, const void*, void*), void*, void (*)(void*));
    const auto widgetType = GtkCall<WidgetType>("gtk_widget_get_type");
    const auto lookup = GtkCall<Lookup>("g_signal_lookup");
    const auto addHook = GtkCall<AddHook>("g_signal_add_emission_hook");
    if (widgetType == nullptr || lookup == nullptr || addHook == nullptr || !WindowCalls().Ok())
        return;
    if (const unsigned mapSignal = lookup("map", widgetType()); mapSignal != 0)
        addHook(mapSignal, 0, &OnWidgetMapped, nullptr, nullptr);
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
        HideTooltipsWhenAModalWindowOpens();
    });
#endif
}
