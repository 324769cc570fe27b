#include "foundation/message_box_text.h"

#include <algorithm>

#include "foundation/text_utils.h"

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr size_t kLongestCharacter = 4;  // bytes of one UTF-8 character

bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// `shown` cut after `maxLines` lines (when not 0) or `maxCharacters` characters; `longer` tells
// that it is already the start of a longer text.
std::string CutShownText(std::string shown, size_t maxCharacters, size_t maxLines, bool longer) {
    size_t characters = 0;
    size_t lines = 1;
    for (size_t at = 0; at < shown.size(); ++at) {
        const char c = shown[at];
        if (!StartsCharacter(c))
            continue;
        if (c == '\n' && maxLines != 0 && ++lines > maxLines) {
            shown.resize(at + 1);
            shown += kEllipsis;
            return shown;
        }
        if (++characters > maxCharacters) {
            shown.resize(at);
            shown += kEllipsis;
            return shown;
        }
    }
    if (longer)
        shown += kEllipsis;
    return shown;
}

bool EndsBoxRun(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// `shown` with a line break put before each character that would make its run of characters
// without a blank wider than `width` allows; a run of one character is never broken.
std::string BreakLongRuns(const std::string& shown, const BoxTextWidth& width) {
    std::string broken;
    broken.reserve(shown.size() + shown.size() / 8);
    int run = 0;
    for (size_t at = 0; at < shown.size();) {
        size_t end = at + 1;
        while (end < shown.size() && !StartsCharacter(shown[end]))
            ++end;
        const std::string_view character(shown.data() + at, end - at);
        if (EndsBoxRun(shown[at])) {
            run = 0;
        } else {
            const int drawn = std::max(0, width.characterWidth(character));
            if (run > 0 && run + drawn > width.widestLine) {
                broken += '\n';
                run = 0;
            }
            run += drawn;
        }
        broken += character;
        at = end;
    }
    return broken;
}

}  // namespace

std::string MessageBoxShownText(std::string_view text) {
    // No more of the text than could be shown is looked at.
    const std::string_view head = text.substr(0, kMaxBoxTextCharacters * kLongestCharacter);
    return CutShownText(DisplayText(head), kMaxBoxTextCharacters, kMaxBoxTextLines, head.size() < text.size());
}

std::string MessageBoxShownText(std::string_view text, const BoxTextWidth& width) {
    std::string shown = MessageBoxShownText(text);
    if (width.widestLine <= 0 || !width.characterWidth)
        return shown;
    // The breaks count as lines, not as characters of the text: the text keeps its length.
    return CutShownText(BreakLongRuns(shown, width), std::string::npos, kMaxBoxTextLines, false);
}

std::string MessageBoxShownCaption(std::string_view caption) {
    const std::string_view head = caption.substr(0, kMaxBoxCaptionCharacters * kLongestCharacter);
    return CutShownText(DisplayName(head), kMaxBoxCaptionCharacters, 0, head.size() < caption.size());
}
