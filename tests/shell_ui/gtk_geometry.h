#pragma once
// GTK's own view of where widgets are on the screen, for tests that click them with real input.
// The functions are looked up in the loaded GTK library, so no GTK development headers are needed.

#include <wx/gdicmn.h>
#include <wx/toolbar.h>

#include <cstring>

#include "foundation/ui/gtk_call.h"

namespace gtk_geometry {

struct GtkRect {
    int x, y, width, height;
};

inline bool IsMapped(GtkWidget* widget) {
    static const auto mapped = GtkCall<int (*)(GtkWidget*)>("gtk_widget_get_mapped");
    return mapped != nullptr && mapped(widget) != 0;
}

// The middle of a widget on the screen; wxDefaultPosition when GTK cannot say, or has not laid
// the widget out yet.
inline wxPoint ScreenCentre(GtkWidget* widget) {
    static const auto window = GtkCall<GdkWindow* (*)(GtkWidget*)>("gtk_widget_get_window");
    static const auto origin = GtkCall<int (*)(GdkWindow*, int*, int*)>("gdk_window_get_origin");
    static const auto allocation = GtkCall<void (*)(GtkWidget*, GtkRect*)>("gtk_widget_get_allocation");
    if (widget == nullptr || window == nullptr || origin == nullptr || allocation == nullptr)
        return wxDefaultPosition;
    int x = 0, y = 0;
    GtkRect rect{};
    origin(window(widget), &x, &y);
    allocation(widget, &rect);
    if (rect.width <= 1 || rect.height <= 1)
        return wxDefaultPosition;
    return {x + rect.x + rect.width / 2, y + rect.y + rect.height / 2};
}

// The size GTK has laid a widget out at; wxDefaultSize before its first layout.
inline wxSize AllocatedSize(GtkWidget* widget) {
    static const auto allocation = GtkCall<void (*)(GtkWidget*, GtkRect*)>("gtk_widget_get_allocation");
    GtkRect rect{};
    if (widget == nullptr || allocation == nullptr)
        return wxDefaultSize;
    allocation(widget, &rect);
    if (rect.width <= 1 || rect.height <= 1)
        return wxDefaultSize;
    return {rect.width, rect.height};
}

// GTK's toolbar inside a wxToolBar (wx may wrap it in a box of its own).
inline GtkWidget* ToolbarWidget(wxToolBar& toolbar) {
    static const auto toolbarType = GtkCall<unsigned long (*)()>("gtk_toolbar_get_type");
    static const auto isA = GtkCall<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    static const auto child = GtkCall<GtkWidget* (*)(GtkWidget*)>("gtk_bin_get_child");
    if (toolbarType == nullptr || isA == nullptr || child == nullptr)
        return nullptr;
    GtkWidget* widget = toolbar.GetHandle();
    for (int depth = 0; widget != nullptr && depth < 3; ++depth) {
        if (isA(widget, toolbarType()) != 0)
            return widget;
        widget = child(widget);
    }
    return nullptr;
}

// GTK's item of a toolbar button; null when there is none.
inline GtkWidget* ToolWidget(wxToolBar& toolbar, int toolId) {
    static const auto nth = GtkCall<GtkWidget* (*)(GtkWidget*, int)>("gtk_toolbar_get_nth_item");
    const int pos = toolbar.GetToolPos(toolId);
    GtkWidget* widget = ToolbarWidget(toolbar);
    if (nth == nullptr || pos == wxNOT_FOUND || widget == nullptr)
        return nullptr;
    return nth(widget, pos);
}

// The middle of a toolbar button on the screen.
inline wxPoint ToolScreenCentre(wxToolBar& toolbar, int toolId) { return ScreenCentre(ToolWidget(toolbar, toolId)); }

// Whether GTK lets the button take a click: it and every widget above it are sensitive.
inline bool IsToolSensitive(wxToolBar& toolbar, int toolId) {
    static const auto sensitive = GtkCall<int (*)(GtkWidget*)>("gtk_widget_is_sensitive");
    GtkWidget* item = ToolWidget(toolbar, toolId);
    return item != nullptr && sensitive != nullptr && sensitive(item) != 0;
}

// Whether a tooltip is on the screen (GTK shows each in a window of its own).
inline bool IsTooltipShown() {
    struct List {
        void* data;
        List* next;
        List* previous;
    };
    static const auto toplevels = GtkCall<List* (*)()>("gtk_window_list_toplevels");
    static const auto freeList = GtkCall<void (*)(List*)>("g_list_free");
    static const auto typeName = GtkCall<const char* (*)(void*)>("g_type_name_from_instance");
    static const auto visible = GtkCall<int (*)(void*)>("gtk_widget_get_visible");
    if (toplevels == nullptr || freeList == nullptr || typeName == nullptr || visible == nullptr)
        return false;
    List* windows = toplevels();
    bool shown = false;
    for (List* window = windows; window != nullptr; window = window->next)
        shown = shown || (std::strcmp(typeName(window->data), "GtkTooltipWindow") == 0 && visible(window->data) != 0);
    freeList(windows);
    return shown;
}

// Counts the times a widget answered GTK that it has no tooltip to show, while it lives. GTK asks
// once the pointer has rested on the widget; a yes shows the tooltip at once and ends the asking,
// so only a no reaches a handler connected after the widget's own.
class TooltipRefusals {
public:
    explicit TooltipRefusals(GtkWidget* widget) : m_Widget(widget) {
        static const auto connect =
            GtkCall<unsigned long (*)(void*, const char*, Handler, void*, void*, int)>("g_signal_connect_data");
        constexpr int kConnectAfter = 1;
        if (widget != nullptr && connect != nullptr)
            m_Handler = connect(widget, "query-tooltip", &Tally, &m_Count, nullptr, kConnectAfter);
    }
    ~TooltipRefusals() {
        static const auto disconnect = GtkCall<void (*)(void*, unsigned long)>("g_signal_handler_disconnect");
        if (m_Handler != 0 && disconnect != nullptr)
            disconnect(m_Widget, m_Handler);
    }
    TooltipRefusals(const TooltipRefusals&) = delete;
    TooltipRefusals& operator=(const TooltipRefusals&) = delete;

    bool Ok() const { return m_Handler != 0; }
    int Count() const { return m_Count; }

private:
    using Handler = int (*)(GtkWidget*, int, int, int, void*, void*);
    static int Tally(GtkWidget*, int, int, int, void*, void* count) {
        ++*static_cast<int*>(count);
        return 0;  // still no tooltip
    }

    GtkWidget* m_Widget;
    unsigned long m_Handler = 0;
    int m_Count = 0;
};

// GTK's button inside a toolbar button (it holds the tooltip); null when there is none.
inline GtkWidget* ToolButtonWidget(wxToolBar& toolbar, int toolId) {
    static const auto child = GtkCall<GtkWidget* (*)(GtkWidget*)>("gtk_bin_get_child");
    GtkWidget* item = ToolWidget(toolbar, toolId);
    return item != nullptr && child != nullptr ? child(item) : nullptr;
}

}  // namespace gtk_geometry
