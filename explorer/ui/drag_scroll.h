#pragma once
// Scrolling a window while a drag hovers in its border band: one line after the first delay,
// then one every interval, also while the pointer rests (a timer goes on when no motion comes).

#include <wx/timer.h>
#include <wx/window.h>

#include <functional>

#include "explorer/node_drag_drop.h"

class CWindowDragScroller : private wxTimer {
public:
    // scrollLines moves the window's view by whole lines (dx, dy each -1, 0 or 1). The scroll bars
    // are scrolled's (a window drawn inside a scrolled one, as a list's rows, has none of its own);
    // null: the window's.
    CWindowDragScroller(wxWindow& window, std::function<void(int dx, int dy)> scrollLines,
                        const wxWindow* scrolled = nullptr);
    ~CWindowDragScroller() override;
    CWindowDragScroller(const CWindowDragScroller&) = delete;
    CWindowDragScroller& operator=(const CWindowDragScroller&) = delete;

    // A drag entered: the scroll ranges are remembered now.
    void Enter();
    // The pointer is at point (client coordinates): scrolls when due; true while it is in a band
    // toward which the window can still scroll.
    bool Over(const wxPoint& point);
    // The drag left, dropped or went where nothing scrolls.
    void Stop();

private:
    void Notify() override;
    int Direction() const;

    wxWindow& m_Window;
    const wxWindow& m_Scrolled;
    std::function<void(int, int)> m_ScrollLines;
    node_dnd::CDragScroller m_Scroller;
    node_dnd::ScrollRange m_Horizontal;
    node_dnd::ScrollRange m_Vertical;
    wxPoint m_Point;
};
