// Build-time generator: reads the string table source (id<TAB>text with C escapes) and writes a
// C++ source holding the entries sorted by id. Refuses duplicate ids and malformed lines, so a
// bad edit fails the build instead of losing a text.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "platform/text_encoding.h"

namespace {

bool Unescape(const std::string& in, std::string& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i >= in.size()) {
            error = "backslash at the end of the text";
            return false;
        }
        switch (in[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case 'x': {
            const int hi = i + 1 < in.size() ? platform::HexDigitValue(in[i + 1]) : -1;
            const int lo = i + 2 < in.size() ? platform::HexDigitValue(in[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                error = "\\x needs two hex digits";
                return false;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default: error = std::string("unknown escape \\") + in[i]; return false;
        }
    }
    return true;
}

std::string CppLiteral(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (std::isalnum(c) || (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?')) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: string_table_gen strings.tsv out.cpp\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    std::map<unsigned long, std::string> texts;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        const std::string idText = line.substr(0, tab);
        if (tab == std::string::npos || idText.empty() || idText.size() > 5 ||
            idText.find_first_not_of("0123456789") != std::string::npos) {
            std::cerr << argv[1] << ":" << lineNumber << ": expected <id><TAB><text>\n";
            return 1;
        }
        const unsigned long id = std::strtoul(idText.c_str(), nullptr, 10);
        if (id > 65535) {
            std::cerr << argv[1] << ":" << lineNumber << ": id above 65535\n";
            return 1;
        }
        std::string text, error;
        if (!Unescape(line.substr(tab + 1), text, error)) {
            std::cerr << argv[1] << ":" << lineNumber << ": " << error << "\n";
            return 1;
        }
        if (!texts.emplace(id, text).second) {
            std::cerr << argv[1] << ":" << lineNumber << ": duplicate id " << id << "\n";
            return 1;
        }
    }
    std::ostringstream out;
    out << "// Generated from strings.tsv by string_table_gen. Do not edit.\n"
        << "#include \"resources/string_table.h\"\n\n"
        << "using namespace std::string_view_literals;\n\n"
        << "namespace {\n"
        << "constexpr StringTableEntry kProgramStrings[] = {\n";
    for (const auto& [id, text] : texts)
        out << "    {" << id << ", " << CppLiteral(text) << "sv},\n";
    out << "};\n}  // namespace\n\n"
        << "std::span<const StringTableEntry> ProgramStringTable() { return kProgramStrings; }\n";
    // Rewrite only when the content changed, so dependants are not rebuilt needlessly.
    std::ifstream old(argv[2], std::ios::binary);
    std::stringstream oldText;
    oldText << old.rdbuf();
    if (old && oldText.str() == out.str())
        return 0;
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}
