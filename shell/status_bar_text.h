#pragma once
// The main frame's status bar as plain functions: the widths of the four panes for a client
// width, the text of the user pane, and the leading "... " cut that makes a text fit its pane.
// The window layer measures texts with its font and hands the measure in.

#include <array>
#include <functional>
#include <string>

inline constexpr int kStatusPaneCount = 4;
inline constexpr int kStatusUserPane = 2;

// Pane widths (0 stretches) for the bar's client width.
std::array<int, kStatusPaneCount> StatusPaneWidths(int clientWidth);

// Width of a text in pixels, as the bar's font draws it.
using TextWidthMeasure = std::function<int(const std::string&)>;

// The text cut from the front, behind a "... " prefix, until it fits the pane (4 pixels margin).
// Texts are UTF-8; whole characters are dropped.
std::string FitPaneText(const std::string& text, int paneWidth, const TextWidthMeasure& measure);

// "User : <name>": the logged-in user's login name, else "Administrator".
std::string GetUserPaneText();

// The texts are rebuilt only on the 1st, 6th, 11th ... refresh request.
class CStatusRefreshCounter {
public:
    bool NextRequestRebuilds() { return ++m_Requests % 5 == 1; }

private:
    unsigned m_Requests = 0;
};
