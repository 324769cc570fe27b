/*
 * Scrolls a window line by line while a drag stays near its edge. Enter records the scroll ranges,
 * Over then checks each pointer position, and the timer repeats Over with the last point when the
 * pointer rests. Stop ends the timer and resets the delay.
 */
#include "explorer/ui/drag_scroll.h"

#include <algorithm>
#include <chrono>

using namespace node_dnd;

namespace {

constexpr int kTimerMs = 25;

uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The furthest position is range minus thumb: 100 lines with 30 visible give 70. Content that fits
// gives 0.
ScrollRange RangeOf(const wxWindow& window, int orientation) {
    ScrollRange range;
    range.position = window.GetScrollPos(orientation);
    range.maximum = std::max(0, window.GetScrollRange(orientation) - window.GetScrollThumb(orientation));
    return range;
}

}  // namespace

CWindowDragScroller::CWindowDragScroller(wxWindow& window, std::function<void(int dx, int dy)> scrollLines,
                                         const wxWindow* scrolled)
    : m_Window(window), m_Scrolled(scrolled != nullptr ? *scrolled : window), m_ScrollLines(std::move(scrollLines)) {}

CWindowDragScroller::~CWindowDragScroller() { wxTimer::Stop(); }

void CWindowDragScroller::Enter() {
    m_Horizontal = RangeOf(m_Scrolled, wxHORIZONTAL);
    m_Vertical = RangeOf(m_Scrolled, wxVERTICAL);
    Stop();
}

void CWindowDragScroller::Stop() {
    m_Scroller.Reset();
    wxTimer::Stop();
}

// Positions are read afresh because scrolling changes them. The maxima stay those recorded by
// Enter.
int CWindowDragScroller::Direction() const {
    ScrollRange horizontal = m_Horizontal;
    ScrollRange vertical = m_Vertical;
    horizontal.position = m_Scrolled.GetScrollPos(wxHORIZONTAL);
    vertical.position = m_Scrolled.GetScrollPos(wxVERTICAL);
    const wxSize size = m_Window.GetClientSize();
    return GetDragScrollDirection(m_Point.x, m_Point.y, {0, 0, size.x, size.y}, CDragScroller::kDefaultInset,
                                  horizontal, vertical);
}

bool CWindowDragScroller::Over(const wxPoint& point) {
    m_Point = point;
    const int direction = Direction();
    if (direction == 0) {
        Stop();
        return false;
    }
    if (m_Scroller.Tick(NowMs())) {
        const int dx = (direction & kScrollLeft) ? -1 : (direction & kScrollRight) ? 1 : 0;
        const int dy = (direction & kScrollUp) ? -1 : (direction & kScrollDown) ? 1 : 0;
        m_ScrollLines(dx, dy);
    }
    // A running timer is left alone, since restarting it on each motion would keep postponing its
    // next tick.
    if (!IsRunning())
        Start(kTimerMs);
    return true;
}

void CWindowDragScroller::Notify() { Over(m_Point); }
