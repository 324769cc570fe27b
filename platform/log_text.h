// Text put into log lines. A log line holds names and messages from documents, plug-ins and
// peers; escaping their control characters keeps one line one line, so no text can end it early
// or forge a line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The one rule of what a text shown to a person must never obey, for log lines here and for names
// on screen (DisplayName): control characters (C0, DEL, C1) and the code points that reorder or
// hide the text around them (bidirectional controls, direction marks, line and paragraph
// separators).
bool IsTextLayoutControl(uint32_t codePoint);
inline bool IsNeverObeyedInText(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0) || IsTextLayoutControl(codePoint);
}
// The length of the well-formed UTF-8 sequence at text[at] and its code point; 0 when none starts
// there (an overlong form, a surrogate, a cut sequence).
size_t DecodeUtf8Char(std::string_view text, size_t at, uint32_t& codePoint);

// One byte in the backslash-decimal form of escaped texts: '\' doubled, any other byte as '\' and
// three decimal digits.
void AppendBackslashDecimal(unsigned char byte, std::string& out);

// The text with '\' and the bytes of every character IsNeverObeyedInText holds for in the
// backslash-decimal form, every other byte unchanged (UTF-8 stays readable). Every log writer
// passes its texts through it.
std::string EscapedLogText(std::string_view text);
// The same escaped text written into out, as much as fits in size bytes without cutting a
// character or an escape; its length. No terminator. Async-signal-safe (no allocation, no lock).
size_t EscapeLogTextInto(std::string_view text, char* out, size_t size);

// The first line of every log file a document names (the machine log's header opens with it): a
// file that does not begin with it is no log of ours and is never appended to.
inline constexpr std::string_view kLogFileFirstLine = "=========================================================";
static_assert(kLogFileFirstLine.size() == 57);

}  // namespace platform
