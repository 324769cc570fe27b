// The text form of one registry root, in the style of REGEDIT4 files:
//
//   REGEDIT4
//
//   ; set by hand for this site
//   [HKEY_CURRENT_USER\Software\Zorvanta\DNC]
//   "Font Size"="12"
//   "Socket Close Timeout"=dword:000003e8
//   "Big"=hex(b):00,10,00,00,00,00,00,00
//   "Blob"=hex:01,02,ff,\ (then on the next line) 03,04
//   @="the key's default value"
//
// Every key is written as a section, also keys without values, so key existence survives.
// Strings escape "\" and '"' with a backslash, and control bytes as \n, \r, \t or \xHH; a
// backslash before any other character (a path typed by hand) is read as itself.
// Values may carry blanks around "=" and a trailing "; comment"; hex data may go on over lines
// ending in "\". Of the other "hex(n):" types, 1 and 2 read as strings, 4 as a number, the rest
// as binary.
//
// The file belongs to the administrator as much as to the program: a parse keeps every line in a
// layout, and a write changes only the lines of the values and keys that changed. Comments,
// lines that could not be read and the file's line ends stay as they were.
// Reading never fails: a line that cannot be understood is reported, reads as missing and is kept.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_store.h"
#include "platform/registry_tree.h"

namespace platform {

// Called once for each line that was not understood (1-based line number, a short reason).
using RegistryDamageReport = std::function<void(size_t lineNumber, const std::string& reason)>;

// The lines of a registry file as they were read, each with what it meant.
struct RegistryTextLayout {
    enum class Kind { kVerbatim, kSection, kValue };
    struct Line {
        Kind kind = Kind::kVerbatim;
        std::string text;  // the line(s) as in the file, line ends included
        // The key of a section or value, by its id in the tree read with this layout (never its
        // path: the lines of one deep key would each hold it); kNoKey for an unusable section.
        RegistryTree::KeyId key = RegistryTree::kNoKey;
        bool usableSection = true;
        // A value line's folded name and its value as read; shared by the copies of the line, and
        // absent from other lines, so a file of many keys costs little per line.
        struct ValueOfLine {
            std::string name;
            RegistryValue value;
        };
        std::shared_ptr<const ValueOfLine> value;
    };
    std::vector<Line> lines;
    std::string lineEnd = "\n";  // what new lines end with: the file's own convention

    std::string Text() const;
};

struct ParsedRegistryText {
    RegistryTree tree;
    RegistryTextLayout layout;
};

ParsedRegistryText ParseRegistryFile(std::string_view text, RegistryRoot root, const RegistryDamageReport& report);
RegistryTree ParseRegistryText(std::string_view text, RegistryRoot root, const RegistryDamageReport& report);

// The layout of `tree` written over `previous`: unchanged values keep their lines, changed values
// get new ones in place, new values follow the last value of their key, new keys go to the end.
// `tree` is the tree read with `previous`, or a copy of it changed since (its keys keep their ids).
// The work is linear in the lines and keys.
RegistryTextLayout UpdateRegistryLayout(const RegistryTextLayout& previous, const RegistryTree& tree,
                                        RegistryRoot root);
std::string FormatRegistryText(const RegistryTree& tree, RegistryRoot root);

}  // namespace platform
