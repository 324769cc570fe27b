// The text export of a tree whose values hold what XML or the export's quoted lines give a meaning
// to: a strict parser reads the same elements as for plain values, and every attribute and quoted
// value reads back as it was.

#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "celltree/tree_text_export.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"
#include "support/fake_user_interface.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// Named: the test programs are built in unity chunks.
namespace text_export_values {

// The text of a C-style escaped value (the export's own escaping).
std::string Unescape(const std::string& text) {
    // A backslash takes the character after it along, so an escaped backslash followed by n gives
    // a backslash and an n, not a line break. A backslash that ends the text stands for itself.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        // One digit is the whole escape: a backslash and 0 to 3 give the bytes 0 to 3, and digits
        // after it are plain text.
        case '0':
        case '1':
        case '2':
        case '3': out += static_cast<char>(c - '0'); break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'v': out += '\v'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        // i stands on the x here. The two characters after it are read as hex, so x1F gives byte
        // 31, and i += 2 leaves i on the second digit for the loop to step past. std::stoi throws
        // when no hex digit follows.
        case 'x':
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
            break;
        default: out += c;  // \" \' \\ .
        }
    }
    return out;
}

// One element as the parser saw it: its tag, attributes and the quoted values of its own
// "Key = "v1", "v2"" lines, unescaped.
struct Element {
    std::string tag;
    // The number of elements open when the start tag came; 0 for the document element.
    int depth = 0;
    std::map<std::string, std::string> attributes;
    // The element's own character data without that of its children, the pieces before, between
    // and after them joined. Expat has resolved the entities in it.
    std::string text;
    // Per key the values in the order of the line. A key on two lines of one element keeps the
    // values of the later line.
    std::map<std::string, std::vector<std::string>> values;
};

// Cuts the element's collected text into lines and keeps those where an equals sign comes before
// the first quote. A raw line break inside a value would split it over two lines here, so such a
// value reads back only if the export escaped it.
void ReadValueLines(Element& element) {
    size_t start = 0;
    while (start < element.text.size()) {
        size_t end = element.text.find('\n', start);
        if (end == std::string::npos)
            end = element.text.size();
        const std::string line = element.text.substr(start, end - start);
        // Without a closing line break end is the text's size, so start ends up one past it and
        // the loop stops.
        start = end + 1;
        const size_t equals = line.find('=');
        const size_t quote = line.find('"');
        if (equals == std::string::npos || quote == std::string::npos || quote < equals)
            continue;
        std::string key = line.substr(0, equals);
        // For a key of blanks only, find_first_not_of gives npos and the erase empties the key.
        // The next line then computes npos + 1, which is 0, and that is a valid position in an
        // empty string.
        key.erase(0, key.find_first_not_of(' '));
        key.erase(key.find_last_not_of(' ') + 1);
        std::vector<std::string> quoted;
        // Steps over whatever stands between the quoted values, so "v1", "v2" gives two entries
        // and the comma and blank are dropped.
        for (size_t at = quote; at < line.size();) {
            if (line[at] != '"') {
                ++at;
                continue;
            }
            size_t close = at + 1;
            // An escape is skipped as a pair, so an escaped quote does not close the value. A
            // backslash at the line's end can push close past the size; substr then cuts at the
            // end and the outer loop stops.
            while (close < line.size() && line[close] != '"')
                close += line[close] == '\\' ? 2 : 1;
            quoted.push_back(Unescape(line.substr(at + 1, close - at - 1)));
            at = close + 1;
        }
        element.values[key] = quoted;
    }
}

struct Parsed {
    // Stays false until expat has accepted the whole text. After an error, elements still holds
    // what was read before it.
    bool wellFormed = false;
    std::vector<Element> elements;  // in document order
    // The innermost element is at the back. Indexes stay valid when elements grows and moves its
    // storage, which pointers to its entries would not.
    std::vector<size_t> open;       // indexes of the elements being read
};

// Expat calls the handlers below from inside XML_Parse. They capture nothing, since expat takes
// plain function pointers, and reach the result through the user data pointer, which refers to the
// local parsed for the whole run.
Parsed Parse(const std::string& xml) {
    Parsed parsed;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &parsed);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto& p = *static_cast<Parsed*>(data);
            Element element;
            element.tag = name;
            element.depth = static_cast<int>(p.open.size());
            // Expat hands over names and values in turn, ended by a null pointer. Entities are
            // already resolved, so Unescape has just the export's backslashes to undo.
            for (int i = 0; attributes[i] != nullptr; i += 2)
                element.attributes[attributes[i]] = Unescape(attributes[i + 1]);
            p.open.push_back(p.elements.size());
            p.elements.push_back(std::move(element));
        },
        [](void* data, const XML_Char*) {
            auto& p = *static_cast<Parsed*>(data);
            // The value lines are read at the end tag, when all of the element's text has arrived,
            // including what follows its children.
            ReadValueLines(p.elements[p.open.back()]);
            p.open.pop_back();
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        auto& p = *static_cast<Parsed*>(data);
        // Expat may deliver one run of text in several calls, so each piece is appended. It goes
        // to the innermost open element; after a child has closed, that is the parent again.
        if (!p.open.empty())
            p.elements[p.open.back()].text.append(text, static_cast<size_t>(length));
    });
    // The final 1 says that no more input follows, so a text that breaks off inside an element is
    // an error and not an unfinished read.
    parsed.wellFormed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

// Reduces a document to the depth and tag of its elements in order. Two exports with different
// values compare equal when their structure is the same; an element smuggled in by a value adds an
// entry.
std::vector<std::pair<int, std::string>> Shape(const Parsed& parsed) {
    std::vector<std::pair<int, std::string>> shape;
    for (const Element& element : parsed.elements)
        shape.emplace_back(element.depth, element.tag);
    return shape;
}

class TextExportValuesTest : public ::testing::Test {
protected:
    // A cell holding a machine holding a command, every text field of each set to value; the
    // export of it.
    std::string Export(const std::string& value) {
        CRootNode root;
        root.SetName(value);
        auto cell = std::make_unique<CCellNode>();
        auto machine = std::make_unique<CMachineNode>();
        auto command = std::make_unique<CProtocolHeaderNode>();
        // The three pointers have different types, and a braced list in a range-for needs one,
        // hence the casts to the common base.
        for (CCellNodeBase* node : {static_cast<CCellNodeBase*>(cell.get()), static_cast<CCellNodeBase*>(machine.get()),
                                    static_cast<CCellNodeBase*>(command.get())}) {
            node->SetName(value);
            node->SetMemoText(value);
            for (int i = 2; i <= 4; ++i)
                node->SetTempStr(i, value);
            for (int i = 1; i <= 5; ++i)
                node->SetStrTemp(i, value);
        }
        // A new cell, machine or command already has an identity of its own. Overwriting it puts
        // the value on the GUID lines too.
        cell->SetIdentity(value);
        machine->SetMachineGuid(value);
        for (std::string* field : {&machine->MessageStart, &machine->MessageEnd, &machine->CommentStart,
                                   &machine->CommentEnd, &machine->CancelKeyword, &machine->ParaDelimiter,
                                   &machine->LineNumberChar, &machine->DirFormat, &machine->ErrLogFile})
            *field = value;
        command->GUID = value;
        for (std::string* field : {&command->StartupDirectory, &command->BackupDirectory, &command->StartupFile,
                                   &command->ErrorLogFileName, &command->RemoteCommand, &command->DefaultExtensions,
                                   &command->ExcludeExtensions, &command->BackupExtension})
            *field = value;
        // Built from the inside out: AddTail takes over the node and leaves the local pointer
        // empty, so all fields must be set before this point.
        machine->AddTail(std::move(command));
        cell->AddTail(std::move(machine));
        root.AddTail(std::move(cell));
        const std::string path = dir.Join("plant.xml");
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a string.
        EXPECT_TRUE(WriteTreeTextExport(path, value, root, 1, 2));
        return test_support::ReadFile(path);
    }

    test_support::ScopedRegistryDir registry;
    FakeUserInterface ui;
    // Declared after ui, which it is given, so it is destroyed before it.
    ScopedUserInterface scopedUi{ui};
    test_support::ScopedTempDir dir;
};

TEST_F(TextExportValuesTest, HostileValuesParseToTheSameElementsAndReadBackUnchanged) {
    // The export of a harmless value is the yardstick for the structure of all the others.
    const Parsed plain = Parse(Export("plain"));
    ASSERT_TRUE(plain.wellFormed);
    const std::vector<std::pair<int, std::string>> shape = Shape(plain);
    // The fixed count keeps two equally cut-off exports from passing as equal.
    ASSERT_EQ(shape.size(), 9u);  // DOC, CELL, Access, Machine, Access, Protocol, Access, ProtocolInfo, ProtocolChain

    // Written raw, each would be misread in its own way. The third closes its quotes and brings a
    // MACHINE element of its own, one more entry in the shape; the sixth must come back with its
    // entity spelled out, not resolved; the seventh would fall apart into two values.
    const std::string kValues[] = {
        "say \"hi\"",
        "line\nbreak\r\n",
        "x.log\"\n  <MACHINE name=\"forged\" version=\"v14\">\n  </MACHINE>\n  ErrLogFile = \"",
        "<MACHINE>",
        "</Machine>",
        "fish & chips &amp; &#10;",
        "a\", \"b",
        "back\\slash\\\"",
        "tab\there '",
        "<!-- c -->]]><![CDATA[",
    };
    // Every element's quoted values that come from the tree's texts.
    const std::map<std::string, std::vector<std::string>> kKeys = {
        {"DOC", {"Description"}},
        {"CELL", {"GUID", "MemoText", "TempStr2_4", "strTemp1_5"}},
        {"Machine",
         {"GUID", "MemoText", "MessageStart", "MessageEnd", "CommentStart", "CommentEnd", "Cancel", "ParaDelimiter",
          "LineNumberChar", "DirFormat", "ErrLogFile", "TempStr2_4", "strTemp1_5"}},
        {"Protocol", {"GUID", "MemoText", "TempStr2_4", "strTemp1_5"}},
        {"ProtocolInfo", {"StartupDirectory", "BackupDirectory", "StartupFile", "ErrorLogFileName", "RemoteCommand"}},
    };
    for (const std::string& value : kValues) {
        SCOPED_TRACE("value: " + value);
        const std::string xml = Export(value);
        const Parsed parsed = Parse(xml);
        ASSERT_TRUE(parsed.wellFormed) << xml;
        ASSERT_EQ(Shape(parsed), shape) << xml;
        for (const Element& element : parsed.elements) {
            SCOPED_TRACE(element.tag);
            if (element.tag == "DOC") {
                // at() throws when the attribute is missing, which fails the test as well.
                EXPECT_EQ(element.attributes.at("Title"), value);
            } else if (element.tag == "CELL" || element.tag == "Machine" || element.tag == "Protocol") {
                EXPECT_EQ(element.attributes.at("name"), value);
            }
            const auto keys = kKeys.find(element.tag);
            // Access and ProtocolChain have no entry; for them the shape comparison is the check.
            if (keys == kKeys.end())
                continue;
            for (const std::string& key : keys->second) {
                const auto found = element.values.find(key);
                ASSERT_NE(found, element.values.end()) << key << "\n" << xml;
                // With no quoted value at all, the loop below would compare nothing and pass.
                ASSERT_FALSE(found->second.empty()) << key;
                for (const std::string& read : found->second)
                    EXPECT_EQ(read, value) << key;
            }
            // Three extension fields share one quoted text, each in brackets with a comma after
            // it: "plain" gives [plain],[plain],[plain], as a single value.
            if (element.tag == "ProtocolInfo") {
                EXPECT_EQ(element.values.at("Extensions"),
                          std::vector<std::string>{"[" + value + "],[" + value + "],[" + value + "],"});
            }
        }
    }
}

// Each kind's element carries the identity of its own kind in its GUID line (a cell's "CLL",
// a machine's "MCH", a schedule's "SCH", a command's "PRH", a live folder's "DYN"); every
// other kind has none.
TEST_F(TextExportValuesTest, EveryKindWritesItsOwnIdentityOrNone) {
    CRootNode root;
    root.SetName("Plant");
    auto cell = std::make_unique<CCellNode>();
    auto machine = std::make_unique<CMachineNode>();
    auto command = std::make_unique<CProtocolHeaderNode>();
    auto schedule = std::make_unique<CScheduleNode>();
    auto live = std::make_unique<CLiveFolderNode>();
    // Read now, because the moves below empty these pointers.
    const std::map<std::string, std::string> kOwnIdentity = {
        {"CELL", cell->GetIdentity()},           {"Machine", machine->GetMachineGuid()}, {"Protocol", command->GUID},
        {"SCHEDULE", schedule->GetScheduleId()}, {"LIVEFOLDER", live->GetId()},
    };
    machine->AddTail(std::move(command));
    cell->AddTail(std::move(machine));
    root.AddTail(std::move(cell));
    root.AddTail(std::move(schedule));
    root.AddTail(std::move(live));
    // Together with the five above, one node of each kind the last check lists.
    root.AddTail(std::make_unique<CBuildingNode>());
    root.AddTail(std::make_unique<CStatusNode>());
    root.AddTail(std::make_unique<CFolderNode>());
    root.AddTail(std::make_unique<CFileNode>());
    root.AddTail(std::make_unique<CProtocolNode>());
    root.AddTail(std::make_unique<CUrlNode>());
    root.AddTail(std::make_unique<CScheduleFileNode>());
    root.AddTail(std::make_unique<CLiveFileNode>());
    root.AddTail(std::make_unique<CZipFolderNode>());
    root.AddTail(std::make_unique<CZipFileNode>());
    const std::string path = dir.Join("kinds.xml");
    ASSERT_TRUE(WriteTreeTextExport(path, "kinds", root, 1, 2));
    const std::string xml = test_support::ReadFile(path);
    const Parsed parsed = Parse(xml);
    ASSERT_TRUE(parsed.wellFormed) << xml;

    const std::map<std::string, std::string> kPrefix = {
        {"CELL", "CLL"}, {"Machine", "MCH"}, {"Protocol", "PRH"}, {"SCHEDULE", "SCH"}, {"LIVEFOLDER", "DYN"}};
    std::set<std::string> seen;
    for (const Element& element : parsed.elements) {
        if (!element.attributes.contains("name"))
            continue;  // DOC, Access, a command's protocol block
        SCOPED_TRACE(element.tag);
        seen.insert(element.tag);
        const auto guid = element.values.find("GUID");
        const auto own = kOwnIdentity.find(element.tag);
        // The key has to be absent altogether; an empty GUID would fail too.
        if (own == kOwnIdentity.end()) {
            EXPECT_EQ(guid, element.values.end());
            continue;
        }
        ASSERT_NE(guid, element.values.end()) << xml;
        // Compared with the identity read from the node itself, so a machine that wrote its cell's
        // GUID would be caught.
        EXPECT_EQ(guid->second, std::vector<std::string>{own->second});
        EXPECT_EQ(own->second.substr(0, 3), kPrefix.at(element.tag));
    }
    // Without this a kind the export left out would go unnoticed, as the loop looks only at
    // elements that are there. Tags differ by case: Protocol has a GUID, PROTOCOL has none.
    EXPECT_EQ(seen, (std::set<std::string>{"CELL", "Machine", "Protocol", "SCHEDULE", "LIVEFOLDER", "BUILDING",
                                           "STATUS", "FOLDER", "FILE", "PROTOCOL", "URL", "SCHEDULE_FILE", "LIVE",
                                           "ZIPFOLDER", "ZIPFILE"}));
}

}  // namespace text_export_values
