#pragma once
// Small text functions: table texts filled with values, C-style escaping for text exports,
// backslash-decimal escaping for machine control strings, indentation, URL blanks, list copies
// and ASCII case-insensitive comparison. Texts are byte strings; escaping works on bytes taken
// as unsigned.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// --- Case-insensitive comparison (ASCII letters only) ---------------------------------------

char ToUpperAscii(char c);
char ToLowerAscii(char c);
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
// <0, 0, >0 like strcmp, comparing ASCII letters without regard to case.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Strict weak ordering for sorting names without regard to case (ties broken by bytes, so the
// order is total and never depends on input order).
struct LessNoCase {
    bool operator()(std::string_view a, std::string_view b) const;
};

// --- Filling table texts ------------------------------------------------------------------

// Fills the "%s", "%d" and "%u" conversions of a table text in order with ready-made texts
// ("%%" gives "%"); the table's texts are not trusted as printf formats.
std::string FormatPrintf(std::string_view format, std::initializer_list<std::string> args);

// --- Escaping ------------------------------------------------------------------------------

// C-style escapes: \0..\3, \a \b \t \n \v \f \r, \" \' \\, "\x%2.2x" for other bytes below 32
// and for '&'; every other byte (128 and above included) unchanged.
std::string EscapeText(std::string_view text);
// EscapeText for a value of the XML-like text exports, with '<' and '>' also as "\x%2.2x", so no
// value can close or open an element there. In an attribute (inAttribute) '"' is "\x22" too: the
// quote ends an XML attribute whatever precedes it.
std::string EscapeExportText(std::string_view text, bool inAttribute = false);
// level times two blanks; empty for 0 or less.
std::string MakeIndent(int level);
// True for the punctuation the backslash-decimal escaping copies unchanged (the blank is taken
// out of the set when escapeBlank is set).
bool IsPlainEscapeChar(unsigned char byte, bool escapeBlank);
// Backslash-decimal escaping: letters, digits and plain punctuation copied, '\' doubled, every
// other byte written as '\' and three decimal digits. Log lines use the same form for their control
// bytes only (platform::EscapedLogText, platform/log_text.h).
void EscapeControlString(std::string_view text, std::string& out, bool escapeBlank);
void EscapeControlBytes(const void* bytes, size_t length, std::string& out, bool escapeBlank);
// The inverse: '\' + up to three digits gives one byte (value modulo 256), '\' + any other
// character gives that character, a final lone '\' is dropped.
void UnescapeControlString(std::string_view text, std::string& out);
// The two above, returning the text.
std::string EscapedControlString(std::string_view text, bool escapeBlank);
std::string UnescapedControlString(std::string_view text);
// Every blank written as "%20".
void EscapeUrlSpaces(std::string_view text, std::string& out);
// out = text without any of chars (chars empty: text unchanged).
void RemoveChars(std::string_view text, std::string_view chars, std::string& out);
// out = the first length bytes, up to the first zero byte among them.
void CopyBufferToString(const void* bytes, size_t length, std::string& out);
// The decimal value as the C library's atoi reads it (leading blanks, sign, digits).
int StringToInt(std::string_view text);
// destination becomes a copy of source; nothing happens when both are the same list.
void CopyStringList(std::vector<std::string>& destination, const std::vector<std::string>& source);
// A writable buffer of the text's length plus a terminating zero (the string's own storage).
char* GetWritableBuffer(std::string& text);
// Cuts the text at its first zero byte after the buffer was written.
void ReleaseWritableBuffer(std::string& text);

// --- Names on screen ---------------------------------------------------------------------------

// A name (of a node, a file, a document) as the user is shown it: control characters (C0, DEL,
// C1), bidirectional controls and a line or paragraph separator would move, hide or reorder what
// is drawn, so each is shown as "\xNN" (below U+0100) or "\uNNNN"; a byte that is not UTF-8 is
// shown as "\xNN" too. Everything else, backslashes included, is unchanged. Every place that
// draws a name draws this. The rule itself is platform::IsNeverObeyedInText, which log lines follow
// too.
std::string DisplayName(std::string_view name);
// A text the program put together (a message box's): the same rule, except that its line breaks and
// tabs are kept (CR LF as LF). A name formatted into such a text goes through DisplayName first.
std::string DisplayText(std::string_view text);
