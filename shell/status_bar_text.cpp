/*
 * Splits a client width into four pane widths, trims a text from its front to fit one pane, and
 * fills the user name into a string resource. Trimming counts and drops whole UTF-8 characters,
 * and asks the caller's measure again after each cut.
 */
#include "shell/status_bar_text.h"

#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "security/security_query.h"

namespace {

constexpr uint32_t kStrUserPane = 59142;
constexpr int kFitMargin = 4;
constexpr int kPaneFloor = 100;
constexpr int kFirstPaneMinimum = 150;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t CharacterCount(const std::string& text) {
    size_t count = 0;
    for (char c : text)
        if (!IsContinuationByte(c))
            ++count;
    return count;
}

void DropFirstCharacter(std::string& text) {
    size_t end = 1;
    while (end < text.size() && IsContinuationByte(text[end]))
        ++end;
    text.erase(0, end);
}

}  // namespace

std::array<int, kStatusPaneCount> StatusPaneWidths(int clientWidth) {
    const int w = clientWidth - 4;
    const int fifth = static_cast<int>(w * 0.2);
    int one = fifth;
    int two = fifth;
    int three = w - 2 * fifth - static_cast<int>(w * 0.4);
    if (three <= kPaneFloor)
        three = kPaneFloor;
    if (one <= kPaneFloor)
        one = kPaneFloor;
    if (two <= kPaneFloor)
        two = kPaneFloor;
    int zero = w - one - two - three;
    // A client width of 404 gives w = 400 and fifth = 80; the floors raise three panes to 100 and
    // leave 100 here, so the split restarts without floors as 120, 80, 80, 120. The last pane
    // takes the rounding remainder.
    if (zero < kFirstPaneMinimum) {
        zero = static_cast<int>(w * 0.3);
        one = two = fifth;
        three = w - 2 * fifth - zero;
    }
    return {zero, one, two, three};
}

std::string FitPaneText(const std::string& text, int paneWidth, const TextWidthMeasure& measure) {
    if (measure(text) <= paneWidth - kFitMargin)
        return text;
    std::string rest = text;
    const int dots = measure("....");
    while (CharacterCount(rest) > 4 && measure(rest) > paneWidth - dots)
        DropFirstCharacter(rest);
    std::string prefix = "... ";
    // At four characters the text is no longer cut; the prefix gives way from its front instead,
    // down to nothing, so the result may still be wider than the pane.
    if (CharacterCount(rest) <= 4)
        while (!prefix.empty() && measure(prefix + rest) > paneWidth)
            prefix.erase(0, 1);
    return prefix + rest;
}

std::string GetUserPaneText() {
    std::string text;
    CResourceStringCache::GetInstance().FormatString1(text, kStrUserPane, DisplayName(GetCurrentUserDisplayName()));
    return text;
}
