// What a message box shows of a text: everything a box can show, names shown and never obeyed, and
// no more than a window lays out in a moment.
#include "foundation/message_box_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kBoxEllipsis = "\xE2\x80\xA6";

std::string RepeatedPiece(const std::string& piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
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

}  // namespace
