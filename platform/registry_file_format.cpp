/*
 * Converts between a registry tree and its text file while keeping the file's own lines. Parsing
 * cuts the text into lines, builds the tree from the sections and values it understands, and
 * records each line in a layout, with the key id and value it stood for. Writing runs over that
 * layout with the changed tree: lines whose value is the same are copied, others are rewritten or
 * dropped, and what the file lacks is added. The key ids join the two halves, so the tree given to
 * a write has to descend from the parse that made the layout. Formatting a tree from nothing is
 * the same write over an empty layout.
 */
#include "platform/registry_file_format.h"

#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/text_encoding.h"

namespace platform {

namespace {

// Compared exactly, case included, with the first line that is neither blank nor a comment, after
// trimming.
constexpr std::string_view kHeader = "REGEDIT4";

// Writes the escapes that ReadQuoted undoes, so a string reads back byte for byte. A byte 0x1B,
// for example, becomes \x1b.
void AppendQuoted(std::string& out, std::string_view text) {
    static const char* const kHex = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The test uses the unsigned byte: as a signed char, bytes from 0x80 up would be
            // negative and count as control characters. They go out unchanged, which keeps
            // multi-byte characters readable in the file.
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\x";
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The bytes 01 and ff give "01,ff" with no trailing comma. An empty vector adds nothing, and
// ReadHexBytes turns that empty text back into an empty vector.
void AppendHexBytes(std::string& out, const std::vector<uint8_t>& bytes) {
    static const char* const kHex = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            out += ',';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
}

// Reads a quoted string at `pos` (which must hold '"'); advances past the closing quote. A
// backslash before a character that is no escape stays a backslash.
std::optional<std::string> ReadQuoted(std::string_view line, size_t& pos) {
    if (pos >= line.size() || line[pos] != '"')
        return std::nullopt;
    std::string text;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return text;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        // A backslash as the last character leaves nothing to escape and no room for a closing
        // quote.
        if (pos + 1 >= line.size())
            return std::nullopt;
        switch (line[pos + 1]) {
        case '\\': text += '\\'; break;
        case '"': text += '"'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'x': {
            // Both digits have to lie inside the line. If either is absent or not hexadecimal, the
            // backslash is taken literally.
            const int high = pos + 3 < line.size() ? HexDigitValue(line[pos + 2]) : -1;
            const int low = pos + 3 < line.size() ? HexDigitValue(line[pos + 3]) : -1;
            if (high < 0 || low < 0) {
                text += '\\';
                // This continues the loop over the characters, past the ++pos below, so only the
                // backslash is consumed and the 'x' is read next as an ordinary character.
                continue;
            }
            text += static_cast<char>(high * 16 + low);
            // Skips the two digits; the ++pos after the switch skips the 'x' and the loop's own
            // step the backslash, four characters in all for \x41.
            pos += 2;
            break;
        }
        default: text += '\\'; continue;
        }
        ++pos;
    }
    return std::nullopt;  // no closing quote: a cut line
}

std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// Also strips the '\r' of a "\r\n" line end, so the parser sees the same content with either
// convention. The result is a view into the caller's text.
std::string_view TrimLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return SkipBlanks(line);
}

// True when nothing but blanks or a "; comment" follows.
bool OnlyCommentLeft(std::string_view rest) {
    rest = SkipBlanks(rest);
    return rest.empty() || rest.front() == ';';
}

// Only `text` is lowered, so `prefix` has to be given in lower case. Just the ASCII letters are
// folded, whatever the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i])
            return false;
    }
    return true;
}

// Needs exactly two digits for each byte: "01, 02,ff," gives three bytes, while "1,2" and "01,,02"
// are refused. One comma at the end is accepted, and empty text is a valid value of no bytes.
std::optional<std::vector<uint8_t>> ReadHexBytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    text = TrimLine(text);
    if (!text.empty() && text.back() == ',')
        text.remove_suffix(1);
    if (text.empty())
        return bytes;
    size_t pos = 0;
    for (;;) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos + 2 > text.size())
            return std::nullopt;
        const int high = HexDigitValue(text[pos]);
        const int low = HexDigitValue(text[pos + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        pos += 2;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos == text.size())
            return bytes;
        if (text[pos] != ',')
            return std::nullopt;
        ++pos;
    }
}

// A value of type `type` from its "hex(n):" bytes: the nearest type the store has.
RegistryValue ValueOfType(uint32_t type, std::vector<uint8_t> bytes) {
    switch (type) {
    case 1:  // string
    case 2:  // string with variables to expand
        // The stored form ends in a NUL that is not part of the string, so one is removed. Data
        // without it falls through to binary, which keeps every byte.
        if (!bytes.empty() && bytes.back() == 0) {
            return RegistryValue::String(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1));
        }
        break;
    case 4:
        if (bytes.size() == 4) {
            // Lowest byte first: e8,03,00,00 is 0x3e8, or 1000. Each byte is widened before its
            // shift, as a byte promoted to int and shifted by 24 could run into the sign bit.
            return RegistryValue::Dword(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                        static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
        }
        break;
    case 11:
        if (bytes.size() == 8) {
            uint64_t number = 0;
            // Runs from index 7 down to 0, so the last byte ends up highest: 00,10 followed by six
            // zero bytes is 0x1000, or 4096.
            for (size_t i = 8; i-- > 0;)
                number = (number << 8) | bytes[i];
            return RegistryValue::Qword(number);
        }
        break;
    default: break;
    }
    // Types without a counterpart, and data whose length does not fit its type, keep their bytes.
    // The type number itself is not stored in the value.
    return RegistryValue::Binary(std::move(bytes));
}

// Tells the forms apart by how the data starts: a quote, "dword:", "hex:" or "hex(". Anything
// else, empty data included, gives nullopt, and the caller then reports the line and keeps it.
std::optional<RegistryValue> ReadValueData(std::string_view data) {
    data = SkipBlanks(data);
    if (!data.empty() && data.front() == '"') {
        size_t pos = 0;
        auto text = ReadQuoted(data, pos);
        if (text && OnlyCommentLeft(data.substr(pos)))
            return RegistryValue::String(*text);
        // A path typed by hand, "C:\Temp\": everything up to the last quote, backslashes as they are.
        const size_t last = data.rfind('"');
        // When the opening quote is the only one, the string was cut off and is refused. For
        // "C:\Temp\" ReadQuoted takes the final \" as an escaped quote and finds no end; here the
        // text between the outer quotes is used with no escapes decoded, giving C:\Temp\.
        if (last == 0 || !OnlyCommentLeft(data.substr(last + 1)))
            return std::nullopt;
        return RegistryValue::String(data.substr(1, last - 1));
    }
    // The data is not a quoted string at this point, so a ';' can only begin a comment.
    const size_t comment = data.find(';');
    if (comment != std::string_view::npos)
        data = data.substr(0, comment);
    data = TrimLine(data);
    constexpr std::string_view kDword = "dword:";
    constexpr std::string_view kBinary = "hex:";
    constexpr std::string_view kTyped = "hex(";
    if (StartsWithNoCase(data, kDword)) {
        const std::string_view digits = data.substr(kDword.size());
        // At most eight digits, so the number cannot overflow 32 bits below. Fewer are fine:
        // dword:3e8 is 1000.
        if (digits.empty() || digits.size() > 8)
            return std::nullopt;
        uint32_t number = 0;
        for (const char c : digits) {
            const int digit = HexDigitValue(c);
            if (digit < 0)
                return std::nullopt;
            number = number * 16 + static_cast<uint32_t>(digit);
        }
        return RegistryValue::Dword(number);
    }
    if (StartsWithNoCase(data, kBinary)) {
        auto bytes = ReadHexBytes(data.substr(kBinary.size()));
        if (!bytes)
            return std::nullopt;
        return RegistryValue::Binary(std::move(*bytes));
    }
    if (StartsWithNoCase(data, kTyped)) {
        // The type number is hexadecimal and has one to eight digits, which keeps it within 32
        // bits: "hex(b):" is type 11.
        const size_t close = data.find("):");
        if (close == std::string_view::npos || close == kTyped.size() || close > kTyped.size() + 8)
            return std::nullopt;
        uint32_t type = 0;
        for (const char c : data.substr(kTyped.size(), close - kTyped.size())) {
            const int digit = HexDigitValue(c);
            if (digit < 0)
                return std::nullopt;
            type = type * 16 + static_cast<uint32_t>(digit);
        }
        auto bytes = ReadHexBytes(data.substr(close + 2));
        if (!bytes)
            return std::nullopt;
        if (type == 11 && bytes->size() != 8)
            return std::nullopt;  // our own numbers: a cut one is damage
        return ValueOfType(type, std::move(*bytes));
    }
    return std::nullopt;
}

// Reads the value name at the start of `line`; `pos` ends on the first character of the data.
std::optional<std::string> ReadValueName(std::string_view line, size_t& pos, std::string& reason) {
    // The caller passes a line that is not empty, since front() is read unchecked. '@' leaves the
    // name empty, which stands for the key's default value. After a failure `pos` has no meaning.
    std::string name;
    pos = 0;
    if (line.front() == '@') {
        pos = 1;
    } else if (auto quoted = ReadQuoted(line, pos)) {
        name = std::move(*quoted);
    } else {
        reason = "unreadable value name";
        return std::nullopt;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size() || line[pos] != '=') {
        reason = "missing '=' after the value name";
        return std::nullopt;
    }
    ++pos;
    return name;
}

// Writes each type in the form that ReadValueData maps back to that type. A Dword of 1000 is
// padded to eight digits, dword:000003e8.
void AppendValueLine(std::string& out, std::string_view name, const RegistryValue& value, std::string_view lineEnd) {
    if (name.empty()) {
        out += '@';
    } else {
        AppendQuoted(out, name);
    }
    out += '=';
    switch (value.Type()) {
    case RegistryValueType::String: AppendQuoted(out, value.AsString().value_or(std::string())); break;
    case RegistryValueType::Dword: {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%08x", value.AsDword().value_or(0));
        out += "dword:";
        out += digits;
        break;
    }
    case RegistryValueType::Qword:
        out += "hex(b):";
        AppendHexBytes(out, value.RawBytes());
        break;
    case RegistryValueType::Binary:
        out += "hex:";
        AppendHexBytes(out, value.RawBytes());
        break;
    }
    out += lineEnd;
}

// An empty path gives the root's own section, without a backslash after the root's name.
std::string SectionLine(RegistryRoot root, const std::string& path, std::string_view lineEnd) {
    std::string out = "[";
    out += RegistryRootName(root);
    if (!path.empty()) {
        out += '\\';
        out += path;
    }
    out += ']';
    out += lineEnd;
    return out;
}

// A value of a key, by the key's id and the value's folded name.
// A view of a folded name the layout or the caller holds: a file's every value is in these sets,
// and a copy of each name would be an allocation per value at every write.
struct ValueId {
    // The name is only a view, so the string behind it has to outlive any set that holds this id.
    RegistryTree::KeyId key;
    std::string_view name;
    bool operator==(const ValueId& other) const = default;
};

struct ValueIdHash {
    size_t operator()(const ValueId& id) const {
        // The same name, such as the empty default name, can occur under very many keys.
        // Multiplying by a large odd number spreads the bits of neighbouring key ids, so that such
        // entries do not crowd together.
        return std::hash<std::string_view>()(id.name) ^
               (std::hash<RegistryTree::KeyId>()(id.key) * 0x9E3779B97F4A7C15ull);
    }
};

// One physical line of the text: with its line end, and trimmed.
struct PhysicalLine {
    std::string_view raw;
    std::string_view content;
};

// Hands out the text one physical line at a time, as views into it, so the text has to outlive the
// lines. Next() may be called only while AtEnd() is false, because it looks at the last character
// of the line. Number() is the 1-based number of the line returned last.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_Text(text) {}
    bool AtEnd() const { return m_Start >= m_Text.size(); }
    bool NextIsIndented() const { return !AtEnd() && (m_Text[m_Start] == ' ' || m_Text[m_Start] == '\t'); }
    size_t Number() const { return m_Number; }
    PhysicalLine Next() {
        size_t end = m_Text.find('\n', m_Start);
        end = end == std::string_view::npos ? m_Text.size() : end + 1;
        PhysicalLine line{m_Text.substr(m_Start, end - m_Start), {}};
        // The '\n' has to go before the trim, which does not remove it and would stop there,
        // leaving a '\r' in place. For "a\r\n" the content is "a".
        line.content = TrimLine(line.raw.substr(0, line.raw.size() - (line.raw.back() == '\n' ? 1 : 0)));
        m_Start = end;
        ++m_Number;
        return line;
    }

private:
    std::string_view m_Text;
    size_t m_Start = 0;
    size_t m_Number = 0;
};

// A verbatim entry can hold many lines, so only its last one counts. "; note\n\n" loses its final
// '\n', the cut then falls after the first one, and the empty rest means yes; "REGEDIT4\n" means
// no.
bool EndsWithEmptyLine(const RegistryTextLayout& layout) {
    if (layout.lines.empty())
        return false;
    const RegistryTextLayout::Line& last = layout.lines.back();
    std::string_view text = last.text;
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    // The last of the lines a verbatim run holds.
    if (const size_t cut = text.rfind('\n'); cut != std::string_view::npos)
        text.remove_prefix(cut + 1);
    return last.kind == RegistryTextLayout::Kind::kVerbatim && TrimLine(text).empty();
}

}  // namespace

std::string RegistryTextLayout::Text() const {
    size_t size = 0;
    for (const Line& line : lines)
        size += line.text.size();
    std::string out;
    out.reserve(size);
    for (const Line& line : lines)
        out += line.text;
    return out;
}

// Each pass of the loop handles one blank, comment, header, section or value line, and stores it
// in the layout whether or not it was understood. The text may end without a line end; the stored
// copy then gets one.
ParsedRegistryText ParseRegistryFile(std::string_view text, RegistryRoot root, const RegistryDamageReport& report) {
    ParsedRegistryText parsed;
    RegistryTree& tree = parsed.tree;
    RegistryTextLayout& layout = parsed.layout;
    // The first line alone decides the convention for new lines. Lines already in the file keep
    // their own ends, even if mixed.
    const size_t firstEnd = text.find('\n');
    if (firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r')
        layout.lineEnd = "\r\n";

    const std::string rootName = RegistryRootName(root);
    const std::string foldedRoot = FoldRegistryName(rootName);
    std::optional<std::string> section;  // normalized key path of the current section
    // Meaningful only while `section` is set: a bad section line clears `section` but leaves the
    // old id here.
    RegistryTree::KeyId sectionKey = RegistryTree::kNoKey;
    bool sawHeader = false;
    LineReader reader(text);
    size_t lineNumber = 0;
    auto damaged = [&](const std::string& reason) {
        if (report)
            report(lineNumber, reason);
    };
    // Every stored line has to end in a line end, because Text() simply joins them and a later
    // write may put new lines after the last one.
    auto keep = [&](RegistryTextLayout::Line line) {
        if (line.text.empty() || line.text.back() != '\n')
            line.text += layout.lineEnd;
        layout.lines.push_back(std::move(line));
    };
    // A run of lines kept as they are (blank lines, comments) is one line of the layout: a file of
    // a million blank lines costs one line to hold and to copy at every write.
    auto keepVerbatim = [&](std::string_view raw) {
        // Lines that could not be read are verbatim too, so blank lines and comments after them
        // join the same entry.
        if (!layout.lines.empty() && layout.lines.back().kind == RegistryTextLayout::Kind::kVerbatim) {
            std::string& run = layout.lines.back().text;
            run += raw;
            if (run.back() != '\n')
                run += layout.lineEnd;
            return;
        }
        RegistryTextLayout::Line line;
        line.text = std::string(raw);
        keep(std::move(line));
    };

    while (!reader.AtEnd()) {
        const PhysicalLine physical = reader.Next();
        lineNumber = reader.Number();
        const std::string_view line = physical.content;
        if (line.empty() || line.front() == ';') {
            keepVerbatim(physical.raw);
            continue;
        }
        // Checked once. If the header is missing, that is reported and the line goes on to be read
        // as a section or value, so the file's content is not lost.
        if (!sawHeader) {
            sawHeader = true;
            if (line == kHeader) {
                keepVerbatim(physical.raw);
                continue;
            }
            damaged("the file does not start with " + std::string(kHeader));
        }
        if (line.front() == '[') {
            // Cleared before the line is examined: if the new section proves unusable, the values
            // below it are reported as outside a key instead of landing in the previous one.
            section.reset();
            RegistryTextLayout::Line sectionLine;
            sectionLine.kind = RegistryTextLayout::Kind::kSection;
            sectionLine.text = std::string(physical.raw);
            sectionLine.usableSection = false;
            // Searching from the end lets a key name contain ']' itself.
            const size_t close = line.rfind(']');
            if (close == std::string_view::npos || !OnlyCommentLeft(line.substr(close + 1))) {
                damaged("unterminated key name");
            } else {
                const std::string_view full = line.substr(1, close - 1);
                // Without a backslash, `cut` is npos: the whole name is the head, the path stays
                // empty and the section is that of the root.
                const size_t cut = full.find('\\');
                const std::string_view head = full.substr(0, cut);
                std::string path;
                std::string problem;
                if (FoldRegistryName(head) != foldedRoot) {
                    damaged("key outside " + rootName);
                } else if (!NormalizeRegistryKeyPath(
                               cut == std::string_view::npos ? std::string_view() : full.substr(cut + 1), path,
                               &problem)) {
                    damaged(problem);
                } else {
                    tree.CreateKey(path);
                    sectionKey = tree.FindKey(path)->Id();
                    sectionLine.key = sectionKey;
                    sectionLine.usableSection = true;
                    section = std::move(path);
                }
            }
            keep(std::move(sectionLine));
            continue;
        }

        // `data` is a copy rather than a view because continuation lines may be joined to it,
        // while `raw` collects the same lines untouched for the layout.
        std::string reason;
        size_t dataStart = 0;
        auto name = ReadValueName(line, dataStart, reason);
        std::string raw(physical.raw);
        std::string data;
        if (name)
            data = std::string(line.substr(dataStart));
        // Long hex data goes on over lines that end in a backslash.
        if (name && StartsWithNoCase(SkipBlanks(data), "hex")) {
            // As REGEDIT writes them, continuation lines are indented; an unindented line never continues.
            while (!data.empty() && data.back() == '\\' && reader.NextIsIndented()) {
                // "hex:01,\" followed by an indented "02" becomes "hex:01,02". If no indented line
                // follows, the backslash stays and ReadHexBytes refuses it, so a cut value is
                // reported instead of being read short.
                data.pop_back();
                const PhysicalLine next = reader.Next();
                raw += next.raw;
                data += next.content;
            }
        }
        // Starts out verbatim and becomes a value line only once every check has passed, so each
        // early exit below keeps the text as it was.
        RegistryTextLayout::Line valueLine;
        valueLine.text = std::move(raw);
        if (!section) {
            damaged("value outside a key");
            keep(std::move(valueLine));
            continue;
        }
        if (!name) {
            damaged(reason);
            keep(std::move(valueLine));
            continue;
        }
        auto value = ReadValueData(data);
        if (!value) {
            damaged("unreadable value data");
            keep(std::move(valueLine));
            continue;
        }
        if (std::string problem = RegistryValueLimitProblem(*name, *value); !problem.empty()) {
            damaged(problem);
            keep(std::move(valueLine));
            continue;
        }
        // The tree takes the value first, since the layout's copy below is moved out of `value`.
        // That copy is what a later write compares with the tree.
        tree.SetValue(*section, *name, *value);
        valueLine.kind = RegistryTextLayout::Kind::kValue;
        valueLine.key = sectionKey;
        valueLine.value = std::make_shared<const RegistryTextLayout::Line::ValueOfLine>(
            RegistryTextLayout::Line::ValueOfLine{FoldRegistryName(*name), std::move(*value)});
        keep(std::move(valueLine));
    }
    return parsed;
}

// Drops the layout, so comments and unreadable lines cannot be carried into a later write.
RegistryTree ParseRegistryText(std::string_view text, RegistryRoot root, const RegistryDamageReport& report) {
    return ParseRegistryFile(text, root, report).tree;
}

// Works in three steps: index what the previous lines cover, walk them in order while copying,
// rewriting or dropping, then add sections for keys that have none. The index sets hold views of
// names owned by `previous`, which has to stay unchanged meanwhile.
RegistryTextLayout UpdateRegistryLayout(const RegistryTextLayout& previous, const RegistryTree& tree,
                                        RegistryRoot root) {
    using Kind = RegistryTextLayout::Kind;
    using KeyId = RegistryTree::KeyId;
    RegistryTextLayout next;
    next.lineEnd = previous.lineEnd;
    const std::string& lineEnd = next.lineEnd;
    next.lines.reserve(previous.lines.size());

    // Values and keys the file already has a line for; new values go after the last value line
    // of their key's first section.
    std::unordered_set<ValueId, ValueIdHash> valuesInFile;
    valuesInFile.reserve(previous.lines.size());
    // Maps a key to the index in previous.lines after which its new values go. It starts at the
    // section line and moves on with each value: a section at 3 with values at 4 and 6 ends at 6,
    // so a comment at 7 stays below the new values.
    std::unordered_map<KeyId, size_t> insertAfter;
    std::unordered_set<KeyId> keysInFile;
    {
        bool firstOfKey = false;  // inside the first section of its key
        for (size_t i = 0; i < previous.lines.size(); ++i) {
            const auto& line = previous.lines[i];
            if (line.kind == Kind::kSection) {
                // insert() yields false for a second section of the same key, so new values go
                // into the first one only. Values in the later sections still count as present in
                // the file.
                firstOfKey = line.usableSection && keysInFile.insert(line.key).second;
                if (firstOfKey)
                    insertAfter[line.key] = i;
            } else if (line.kind == Kind::kValue) {
                valuesInFile.insert(ValueId{line.key, line.value->name});
                if (firstOfKey)
                    insertAfter[line.key] = i;
            }
        }
    }

    // Fills in the key id and the folded name as a parse would, so the new layout can itself be
    // the `previous` of the next write.
    auto pushLine = [&](Kind kind, std::string text, KeyId key, std::string_view name, const RegistryValue* value) {
        RegistryTextLayout::Line line;
        line.kind = kind;
        line.text = std::move(text);
        line.key = key;
        if (value != nullptr)
            line.value = std::make_shared<const RegistryTextLayout::Line::ValueOfLine>(
                RegistryTextLayout::Line::ValueOfLine{std::string(name), *value});
        next.lines.push_back(std::move(line));
    };
    auto appendNewValues = [&](const RegistryTree::Key& key) {
        for (const auto& entry : key.Values()) {
            // `id` views this local string, so it may be used for the lookup but not stored in a
            // set; pushLine makes its own copy of the name.
            const std::string folded = FoldRegistryName(entry.name);
            const ValueId id{key.Id(), folded};
            if (valuesInFile.count(id) != 0)
                continue;
            std::string text;
            AppendValueLine(text, entry.name, entry.value, lineEnd);
            pushLine(Kind::kValue, std::move(text), key.Id(), id.name, &entry.value);
        }
    };

    std::unordered_set<ValueId, ValueIdHash> valuesWritten;
    valuesWritten.reserve(previous.lines.size());
    bool dropping = false;                       // inside the section of a deleted key
    // A deleted key and an unusable section both leave this null, and only the first sets
    // `dropping`. Unusable sections are therefore kept with the lines below them, as is everything
    // before the first section.
    const RegistryTree::Key* current = nullptr;  // key of the usable section we are in
    for (size_t i = 0; i < previous.lines.size(); ++i) {
        const auto& line = previous.lines[i];
        switch (line.kind) {
        case Kind::kSection:
            current = line.usableSection ? tree.FindKey(line.key) : nullptr;
            dropping = line.usableSection && current == nullptr;
            if (!dropping)
                next.lines.push_back(line);
            break;
        case Kind::kValue: {
            // A deleted key takes the whole of its section along, the comments in it included.
            if (dropping)
                break;
            const RegistryTree::Key* key = tree.FindKey(line.key);
            const std::string& name = line.value->name;
            const RegistryNamedValue* entry = key == nullptr ? nullptr : key->FindEntry(name);
            if (entry == nullptr || !valuesWritten.insert(ValueId{line.key, name}).second)
                break;  // deleted, or a repeated line
            // Compares values, not text, so the administrator's spelling survives: a line with
            // dword:3E8 is not rewritten as dword:000003e8 while the number stays 1000. When a
            // name is repeated, the first line is kept and brought to the tree's value, and later
            // ones are left out.
            if (entry->value == line.value->value) {
                next.lines.push_back(line);
            } else {
                std::string text;
                AppendValueLine(text, entry->name, entry->value, lineEnd);
                pushLine(Kind::kValue, std::move(text), line.key, name, &entry->value);
            }
            break;
        }
        case Kind::kVerbatim:
            if (!dropping)
                next.lines.push_back(line);
            break;
        }
        // Runs after the switch, whose breaks do not leave the loop, so new values still find
        // their place when the line at that index was itself deleted and wrote nothing.
        if (!dropping && current != nullptr) {
            const auto at = insertAfter.find(current->Id());
            if (at != insertAfter.end() && at->second == i)
                appendNewValues(*current);
        }
    }

    // Keys the file has no section for, parents before children.
    if (next.lines.empty())
        pushLine(Kind::kVerbatim, std::string(kHeader) + lineEnd, RegistryTree::kNoKey, {}, nullptr);
    tree.ForEachKey([&](const std::string& path, const RegistryTree::Key& key) {
        if (keysInFile.count(key.Id()) != 0)
            return;
        // The root needs no section of its own, and a key without values whose sub-key has a
        // section exists through that section (every sub-key ends in a key that gets one).
        if (key.Values().empty() && (key.Parent() == nullptr || !key.Children().empty()))
            return;
        // One empty line before a section; a deleted key's section leaves its own behind, which
        // serves here (a key deleted and written again at every close would grow the file).
        if (!EndsWithEmptyLine(next))
            pushLine(Kind::kVerbatim, lineEnd, RegistryTree::kNoKey, {}, nullptr);
        // The section goes in before its values, since a value line belongs to the section above
        // it. This key had no line in the file, so appendNewValues writes all its values.
        pushLine(Kind::kSection, SectionLine(root, path, lineEnd), key.Id(), {}, nullptr);
        appendNewValues(key);
    });
    return next;
}

// With no previous lines, the header is written first and each key goes through the final step,
// with "\n" as the line end.
std::string FormatRegistryText(const RegistryTree& tree, RegistryRoot root) {
    return UpdateRegistryLayout(RegistryTextLayout{}, tree, root).Text();
}

}  // namespace platform
