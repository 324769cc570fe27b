#include "platform/registry_file_format.h"

#include <cstdio>
#include <optional>

namespace platform {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

void AppendHexBytes(std::string& out, const std::vector<uint8_t>& bytes) {
  static const char* const kHex = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ',';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
}

// Reads a quoted string at `pos` (which must hold '"'); advances past the closing quote.
std::optional<std::string> ReadQuoted(std::string_view line, size_t& pos) {
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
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
    if (++pos >= line.size()) return std::nullopt;
    switch (line[pos]) {
      case '\\': text += '\\'; break;
      case '"': text += '"'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'x': {
        if (pos + 2 >= line.size()) return std::nullopt;
        const int high = HexDigit(line[pos + 1]);
        const int low = HexDigit(line[pos + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        text += static_cast<char>(high * 16 + low);
        pos += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;  // no closing quote: a cut line
}

std::optional<std::vector<uint8_t>> ReadHexBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  if (text.empty()) return bytes;
  size_t pos = 0;
  for (;;) {
    if (pos + 2 > text.size()) return std::nullopt;
    const int high = HexDigit(text[pos]);
    const int low = HexDigit(text[pos + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    pos += 2;
    if (pos == text.size()) return bytes;
    if (text[pos] != ',') return std::nullopt;
    ++pos;
  }
}

std::optional<RegistryValue> ReadValueData(std::string_view data) {
  if (!data.empty() && data.front() == '"') {
    size_t pos = 0;
    auto text = ReadQuoted(data, pos);
    if (!text || pos != data.size()) return std::nullopt;
    return RegistryValue::String(*text);
  }
  constexpr std::string_view kDword = "dword:";
  constexpr std::string_view kQword = "hex(b):";
  constexpr std::string_view kBinary = "hex:";
  if (data.substr(0, kDword.size()) == kDword) {
    const std::string_view digits = data.substr(kDword.size());
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t number = 0;
    for (const char c : digits) {
      const int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      number = number * 16 + static_cast<uint32_t>(digit);
    }
    return RegistryValue::Dword(number);
  }
  if (data.substr(0, kQword.size()) == kQword) {
    auto bytes = ReadHexBytes(data.substr(kQword.size()));
    if (!bytes || bytes->size() != 8) return std::nullopt;
    uint64_t number = 0;
    for (size_t i = 8; i-- > 0;) number = (number << 8) | (*bytes)[i];
    return RegistryValue::Qword(number);
  }
  if (data.substr(0, kBinary.size()) == kBinary) {
    auto bytes = ReadHexBytes(data.substr(kBinary.size()));
    if (!bytes) return std::nullopt;
    return RegistryValue::Binary(std::move(*bytes));
  }
  return std::nullopt;
}

std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

}  // namespace

RegistryTree ParseRegistryText(std::string_view text, RegistryRoot root, const RegistryDamageReport& report) {
  RegistryTree tree;
  const std::string rootName = RegistryRootName(root);
  const std::string foldedRoot = FoldRegistryName(rootName);
  std::optional<std::string> section;  // normalized key path of the current section
  bool sawHeader = false;
  size_t lineNumber = 0;
  size_t start = 0;
  auto damaged = [&](const std::string& reason) {
    if (report) report(lineNumber, reason);
  };

  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimLine(text.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (line.empty() || line.front() == ';') continue;
    if (!sawHeader) {
      sawHeader = true;
      if (line == kHeader) continue;
      damaged("the file does not start with " + std::string(kHeader));
    }
    if (line.front() == '[') {
      section.reset();
      if (line.back() != ']') {
        damaged("unterminated key name");
        continue;
      }
      const std::string_view full = line.substr(1, line.size() - 2);
      const size_t cut = full.find('\\');
      const std::string_view head = full.substr(0, cut);
      if (FoldRegistryName(head) != foldedRoot) {
        damaged("key outside " + rootName);
        continue;
      }
      std::string path;
      if (!NormalizeRegistryKeyPath(cut == std::string_view::npos ? std::string_view() : full.substr(cut + 1), path)) {
        damaged("unusable key name");
        continue;
      }
      tree.CreateKey(path);
      section = path;
      continue;
    }
    if (!section) {
      damaged("value outside a key");
      continue;
    }
    std::string name;
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (auto quoted = ReadQuoted(line, pos)) {
      name = std::move(*quoted);
    } else {
      damaged("unreadable value name");
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') {
      damaged("missing '=' after the value name");
      continue;
    }
    auto value = ReadValueData(line.substr(pos + 1));
    if (!value) {
      damaged("unreadable value data");
      continue;
    }
    tree.SetValue(*section, name, *value);
  }
  return tree;
}

std::string FormatRegistryText(const RegistryTree& tree, RegistryRoot root) {
  std::string out(kHeader);
  out += "\n";
  for (const auto& [folded, key] : tree.Keys()) {
    if (folded.empty() && key.values.empty()) continue;  // the root needs no section of its own
    out += "\n[";
    out += RegistryRootName(root);
    if (!key.path.empty()) {
      out += '\\';
      out += key.path;
    }
    out += "]\n";
    for (const auto& entry : key.values) {
      if (entry.name.empty()) {
        out += '@';
      } else {
        AppendQuoted(out, entry.name);
      }
      out += '=';
      const RegistryValue& value = entry.value;
      switch (value.Type()) {
        case RegistryValueType::String:
          AppendQuoted(out, value.AsString().value_or(std::string()));
          break;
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
      out += '\n';
    }
  }
  return out;
}

}  // namespace platform
