// What a message box shows of a text: everything a box can show, names shown and never obeyed, and
// no more than a window lays out in a moment.
#include "foundation/message_box_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

const std::string kBoxEllipsis = "\xE2\x80\xA6";

// Doubled until long enough, then cut: a few copies of memory, never millions of appends (a text
// of 67 MB took seconds so in a sanitizer build).
std::string RepeatedPiece(const std::string& piece, size_t times) {
    std::string text = times > 0 ? piece : std::string();
    text.reserve(piece.size() * times);
    while (text.size() < piece.size() * times)
        text.append(text, 0, std::min(text.size(), piece.size() * times - text.size()));
    return text;
}

TEST(MessageBoxShownText, ALongTextIsCutAtItsLinesOrCharacters) {
    const std::string sixtySevenMegabytes = RepeatedPiece("Workshop.zxp", 67 * 1024 * 1024 / 12);
    struct Case {
        const char* why;
        std::string text;
        std::string shown;
    };
    const Case kCases[] = {
        {"a short text, its line breaks kept and a control shown", "Save\x01 it?\n\nYes.", "Save\\x01 it?\n\nYes."},
        {"the most characters", std::string(kMaxBoxTextCharacters, 'a'), std::string(kMaxBoxTextCharacters, 'a')},
        {"one character more", std::string(kMaxBoxTextCharacters + 1, 'a'),
         std::string(kMaxBoxTextCharacters, 'a') + kBoxEllipsis},
        {"characters, not bytes", RepeatedPiece("\xC3\xA9", kMaxBoxTextCharacters * 3),
         RepeatedPiece("\xC3\xA9", kMaxBoxTextCharacters) + kBoxEllipsis},
        {"the most lines", RepeatedPiece("line\n", kMaxBoxTextLines - 1) + "line",
         RepeatedPiece("line\n", kMaxBoxTextLines - 1) + "line"},
        {"more lines", RepeatedPiece("line\n", 100), RepeatedPiece("line\n", kMaxBoxTextLines) + kBoxEllipsis},
        {"a text of 67 MB", sixtySevenMegabytes, sixtySevenMegabytes.substr(0, kMaxBoxTextCharacters) + kBoxEllipsis},
        {"one four-byte character more, past what is looked at",
         RepeatedPiece("\xF0\x9F\x94\xA7", kMaxBoxTextCharacters + 1),
         RepeatedPiece("\xF0\x9F\x94\xA7", kMaxBoxTextCharacters) + kBoxEllipsis},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MessageBoxShownText(c.text), c.shown);
    }
}

TEST(MessageBoxShownText, ALongCaptionIsCutAndShowsItsLineBreak) {
    EXPECT_EQ(MessageBoxShownCaption("Vexa\nDNC"), "Vexa\\x0ADNC");
    EXPECT_EQ(MessageBoxShownCaption(std::string(100000, 'c')),
              std::string(kMaxBoxCaptionCharacters, 'c') + kBoxEllipsis);
}

// A run without a blank is broken where it would be wider than a box's line may be; blanks and the
// text's own line breaks end a run, and the text is otherwise kept (the breaks are not counted
// against its characters, but a text broken into too many lines is cut at the box's lines).
TEST(MessageBoxShownText, ARunWiderThanTheBoxIsBrokenIntoLines) {
    BoxTextWidth width;
    width.widestLine = 100;
    width.characterWidth = [](std::string_view character) {
        if (character == "W")
            return 150;
        return character.size() == 1 ? 10 : 20;
    };
    const std::string e = "\xC3\xA9";
    struct Case {
        const char* why;
        std::string text;
        std::string shown;
    };
    const Case kCases[] = {
        {"words that fit", "Delete Mill 1?\n\nIt cannot be undone.", "Delete Mill 1?\n\nIt cannot be undone."},
        {"a run just as wide as a line", std::string(10, 'a'), std::string(10, 'a')},
        {"a long run", std::string(25, 'a'), "aaaaaaaaaa\naaaaaaaaaa\naaaaa"},
        {"blanks end a run", "aaaaaaaa aaaaaaaa\taaaaaaaa", "aaaaaaaa aaaaaaaa\taaaaaaaa"},
        {"the text's own line break ends a run", std::string(12, 'a') + "\n" + std::string(12, 'a'),
         "aaaaaaaaaa\naa\naaaaaaaaaa\naa"},
        {"characters, not bytes, by their width", RepeatedPiece(e, 6), RepeatedPiece(e, 5) + "\n" + e},
        {"a character wider than a line stands alone", "WaW", "W\na\nW"},
        {"a shown control is part of the run", "Mill\n" + std::string(9, 'b') + "\x01",
         "Mill\n" + std::string(9, 'b') + "\\\nx01"},
        {"a run broken into more lines than a box has", std::string(kMaxBoxTextCharacters, 'a'),
         RepeatedPiece(std::string(10, 'a') + "\n", kMaxBoxTextLines - 1) + std::string(10, 'a') + "\n" + kBoxEllipsis},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MessageBoxShownText(c.text, width), c.shown);
    }
    width.widestLine = 990;
    const std::string shown = MessageBoxShownText(std::string(kMaxBoxTextCharacters + 5, 'a'), width);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 'a'), static_cast<std::ptrdiff_t>(kMaxBoxTextCharacters));
    EXPECT_EQ(shown.substr(shown.size() - 4), "a" + kBoxEllipsis) << "cut where the text was, with its ellipsis";
    EXPECT_EQ(MessageBoxShownText("Mill", BoxTextWidth{}), "Mill") << "nothing to measure with";
}

}  // namespace
