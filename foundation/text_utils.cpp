/*
 * Compares, escapes, unescapes and formats text, mostly byte by byte and without regard to locale.
 * There are separate escape forms: C-style for EscapeText and the export text built on it, decimal
 * for the control-string functions, and one for names shown to the user. Only the decimal form has
 * a reader here, UnescapeControlString, so the forms must not be mixed. Functions that fill an
 * output string clear it first, so their input must not be a view into that same string.
 */
#include "foundation/text_utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log_text.h"

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ToUpperAscii(c);
    return out;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ToLowerAscii(c);
    return out;
}

// Only A to Z are folded; other bytes compare as unsigned values, so those above 127 sort after
// ASCII. When one text is the start of the other, the shorter comes first: "ab" against "ABC"
// gives -1.
int CompareNoCase(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(ToLowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(ToLowerAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

// Texts that differ only in case are ordered by their exact bytes, "A" before "a". An ordered
// container using this therefore keeps both, although EqualsNoCase calls them equal.
bool LessNoCase::operator()(std::string_view a, std::string_view b) const {
    const int cmp = CompareNoCase(a, b);
    return cmp != 0 ? cmp < 0 : a < b;
}

std::string EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case 0: out += "\\0"; break;
        case 1: out += "\\1"; break;
        case 2: out += "\\2"; break;
        case 3: out += "\\3"; break;
        case 7: out += "\\a"; break;
        case 8: out += "\\b"; break;
        case 9: out += "\\t"; break;
        case 10: out += "\\n"; break;
        case 11: out += "\\v"; break;
        case 12: out += "\\f"; break;
        case 13: out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        default:
            // Remaining control bytes and the ampersand become two hex digits: 27 gives \x1b and &
            // gives \x26. Bytes above 127 pass through unchanged, so UTF-8 text stays intact.
            if (c < 32 || c == '&') {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%2.2x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string EscapeExportText(std::string_view text, bool inAttribute) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Angle brackets would be read as markup, and inside an attribute a quote would end the
        // value even after a backslash. There the quote becomes \x22; elsewhere EscapeText turns
        // it into a backslash and a quote.
        if (ch == '<' || ch == '>' || (inAttribute && ch == '"')) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%2.2x", static_cast<unsigned char>(ch));
            out += buf;
        } else {
            out += EscapeText(std::string_view(&ch, 1));
        }
    }
    return out;
}

std::string MakeIndent(int level) {
    return level > 0 ? std::string(static_cast<size_t>(level) * 2, ' ') : std::string();
}

// Covers punctuation only; letters and digits return false here and are accepted by the caller. Of
// the printable ASCII punctuation, just the full stop (46) and the backslash (92) are refused.
bool IsPlainEscapeChar(unsigned char byte, bool escapeBlank) {
    if (byte == ' ')
        return !escapeBlank;
    return (byte >= 32 && byte <= 45) || byte == 47 || (byte >= 58 && byte <= 64) || byte == 91 ||
           (byte >= 93 && byte <= 96) || (byte >= 123 && byte <= 126);
}

void EscapeControlBytes(const void* bytes, size_t length, std::string& out, bool escapeBlank) {
    out.clear();
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = p[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A backslash is never copied as it is, so each one in the result begins an escape. Bytes
        // above 127 are escaped too.
        if (alnum || IsPlainEscapeChar(c, escapeBlank))
            out += static_cast<char>(c);
        else
            platform::AppendBackslashDecimal(c, out);
    }
}

void EscapeControlString(std::string_view text, std::string& out, bool escapeBlank) {
    EscapeControlBytes(text.data(), text.size(), out, escapeBlank);
}

// A backslash followed by digits is a decimal byte value; before any other character it is dropped
// and that character is kept. So \065 gives "A", but \n gives the letter n, not a line break.
void UnescapeControlString(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size())
            break;  // a lone final backslash is dropped
        const char next = text[i + 1];
        if (next >= '0' && next <= '9') {
            unsigned value = 0;
            size_t j = i + 1;
            // At most three digits belong to one escape, so \0651 is "A" followed by "1". Values
            // above 255 wrap: \300 gives byte 44.
            for (int digits = 0; digits < 3 && j < text.size() && text[j] >= '0' && text[j] <= '9'; ++digits, ++j)
                value = value * 10 + static_cast<unsigned>(text[j] - '0');
            out += static_cast<char>(value % 256);
            // Stops on the last digit, because the loop's own increment then moves past it.
            i = j - 1;
        } else {
            out += next;
            ++i;
        }
    }
}

void EscapeUrlSpaces(std::string_view text, std::string& out) {
    out.clear();
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
}

void RemoveChars(std::string_view text, std::string_view chars, std::string& out) {
    out.clear();
    for (char c : text)
        if (chars.find(c) == std::string_view::npos)
            out += c;
}

void CopyBufferToString(const void* bytes, size_t length, std::string& out) {
    const auto* p = static_cast<const char*>(bytes);
    // Copies up to the first zero byte, or the full length if there is none, so the buffer need
    // not be terminated: a, b, 0, c with length 4 gives "ab".
    const void* zero = length ? std::memchr(p, 0, length) : nullptr;
    out.assign(p, zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : length);
}

int StringToInt(std::string_view text) {
    // atoi needs a terminated string, which a view does not promise. "12ab" gives 12 and "ab"
    // gives 0; the number must fit an int.
    const std::string copy(text);
    return std::atoi(copy.c_str());
}

void CopyStringList(std::vector<std::string>& destination, const std::vector<std::string>& source) {
    if (&destination == &source)
        return;
    destination = source;
}

// The caller must size the string first and write no more than that size. The pointer is good only
// until the string is resized or reassigned.
char* GetWritableBuffer(std::string& text) { return text.data(); }

// Cuts the string at the first zero byte written: a 10-byte string holding "abc" and a zero
// shrinks to 3. If none was written, the string's own terminator ends the count and the length
// stays.
void ReleaseWritableBuffer(std::string& text) { text.resize(std::strlen(text.c_str())); }

std::string EscapedControlString(std::string_view text, bool escapeBlank) {
    std::string out;
    EscapeControlString(text, out, escapeBlank);
    return out;
}

std::string UnescapedControlString(std::string_view text) {
    std::string out;
    UnescapeControlString(text, out);
    return out;
}

// Arguments arrive as finished text, so %s, %d and %u all insert the next one unchanged: "%s of
// %d%%" with "3" and "9" gives "3 of 9%". A missing argument inserts nothing, extra ones are
// ignored, and other forms such as %5d are copied literally.
std::string FormatPrintf(std::string_view format, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const char k = format[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (k == 's' || k == 'd' || k == 'u') {
                if (next != args.end())
                    out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {}  // namespace

namespace {

std::string ShownNameText(std::string_view name, bool keepLineBreaks) {
    std::string shown;
    shown.reserve(name.size());
    char escape[12];
    for (size_t at = 0; at < name.size();) {
        uint32_t cp = 0;
        const size_t length = platform::DecodeUtf8Char(name, at, cp);
        // Length 0 means no valid character starts here. That single byte is shown in hex, FF as
        // \xFF, and decoding resumes at the next byte, so the loop always advances.
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(name[at]));
            shown += escape;
            ++at;
            continue;
        }
        // Tested before the control checks so that wanted line breaks and tabs are not escaped.
        // The CR of a CR LF pair is dropped and the LF follows on the next round; a lone CR falls
        // through to the later checks.
        if (keepLineBreaks && (cp == '\n' || cp == '\t')) {
            shown += static_cast<char>(cp);
        } else if (keepLineBreaks && cp == '\r' && at + 1 < name.size() && name[at + 1] == '\n') {
            // A CR LF line end is a line break too.
        } else if (platform::IsTextLayoutControl(cp)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
            shown += escape;
        } else if (platform::IsNeverObeyedInText(cp)) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(cp));
            shown += escape;
        } else {
            shown.append(name.substr(at, length));
        }
        at += length;
    }
    return shown;
}

}  // namespace

// For a single-line name: line breaks and tabs get no exemption from the control checks, unlike in
// DisplayText.
std::string DisplayName(std::string_view name) { return ShownNameText(name, false); }

std::string DisplayText(std::string_view text) { return ShownNameText(text, true); }
