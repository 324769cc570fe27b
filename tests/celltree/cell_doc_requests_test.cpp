/*
 * Checks the XML replies a cell document builds when asked for its machines, for a machine's
 * commands or to queue a file. The fixture builds a tree with repeated and nearly equal names,
 * Reply runs one builder on a fresh XML document and returns its text, and the machines record the
 * files handed to them. Further tests cover a document without a tree and names with bytes XML
 * cannot carry, whose replies are read back with two parsers.
 */
#include <expat.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sstream>

#include "celltree/file_queue_target.h"
#include "celltree_test_helpers.h"
#include "shell/xml_reply_writer.h"

using namespace celltree_test;

namespace {

// Both a tree node and a queue target, so it can stand in the tree and take files there. The
// command is recorded by address, which tells apart two commands of the same name.
class QueueingMachine : public FakeMachineNode, public IFileQueueTarget {
public:
    void QueueFileForCommand(CCellNodeBase* command, const std::string& fileName) override {
        queued.emplace_back(command, fileName);
    }
    std::vector<std::pair<CCellNodeBase*, std::string>> queued;
};

class CommandNode : public FakeTaskNode {
public:
    CommandNode() : FakeTaskNode(CELLNODE_COMMAND) {}
};

// Lathe 1 (Send) in a cell of a building; Mill 2 (Send, Receive, Send) and mill 2 (Send) in a
// second cell; a second Mill 2 (Receive only) at the end.
class CellDocRequestsTest : public CellTreeTest {
protected:
    CellDocRequestsTest() {
        auto root = std::make_unique<CRootNode>();
        auto* building = AddChild<CBuildingNode>(*root, "Hall");
        auto* cell = AddChild<CCellNode>(*building, "Turning");
        lathe = AddChild<QueueingMachine>(*cell, "Lathe 1");
        AddChild<CommandNode>(*lathe, "Send");
        auto* milling = AddChild<CCellNode>(*root, "Milling");
        mill = AddChild<QueueingMachine>(*milling, "Mill 2");
        // Kept because the machine has a second Send; only the address shows which of the two was
        // chosen.
        firstSend = AddChild<CommandNode>(*mill, "Send");
        AddChild<CommandNode>(*mill, "Receive");
        AddChild<CommandNode>(*mill, "Send");
        lowerMill = AddChild<QueueingMachine>(*milling, "mill 2");
        AddChild<CommandNode>(*lowerMill, "Send");
        secondMill = AddChild<QueueingMachine>(*root, "Mill 2");
        AddChild<CommandNode>(*secondMill, "Receive");
        // Ownership moves to the document but the nodes stay where they are, so the pointers saved
        // above remain valid.
        document.SetRootNode(std::move(root));
    }

    // Supplies the outer DNCResponse element and lets build write inside it. The text comes out
    // without indentation or declaration, so tests can compare it exactly.
    template <typename Build>
    static std::string Reply(Build build) {
        pugi::xml_document xml;
        pugi::xml_node response = xml.append_child("DNCResponse");
        CXmlReplyWriter writer(response);
        build(writer);
        std::ostringstream out;
        xml.save(out, "", pugi::format_raw | pugi::format_no_declaration);
        return out.str();
    }

    CCellDoc document;
    QueueingMachine* lathe = nullptr;
    QueueingMachine* mill = nullptr;
    QueueingMachine* lowerMill = nullptr;
    QueueingMachine* secondMill = nullptr;
    CCellNodeBase* firstSend = nullptr;
};

}  // namespace

TEST_F(CellDocRequestsTest, ListsEveryMachineDepthFirstInTreeOrder) {
    EXPECT_EQ(Reply([&](IReplyWriter& r) { document.BuildGetDNCResourcesResponse(r); }),
              "<DNCResponse><getDNCResourcesResponse><Machine><Name>Lathe 1</Name></Machine>"
              "<Machine><Name>Mill 2</Name></Machine><Machine><Name>mill 2</Name></Machine>"
              "<Machine><Name>Mill 2</Name></Machine></getDNCResourcesResponse></DNCResponse>");
}

TEST_F(CellDocRequestsTest, ListsTheCommandsOfEveryMachineOfExactlyThatName) {
    // Three commands of the first Mill 2 followed by the one of the second, with the repeated
    // names kept.
    EXPECT_EQ(Reply([&](IReplyWriter& r) { document.BuildGetLoadCommandsResponse("Mill 2", r); }),
              "<DNCResponse><getLoadCommandsResponse><string>Send</string><string>Receive</string>"
              "<string>Send</string><string>Receive</string></getLoadCommandsResponse></DNCResponse>");
    // Case counts in the name, and a name without a match still gives the empty response element.
    EXPECT_EQ(Reply([&](IReplyWriter& r) { document.BuildGetLoadCommandsResponse("MILL 2", r); }),
              "<DNCResponse><getLoadCommandsResponse/></DNCResponse>");
}

TEST_F(CellDocRequestsTest, QueuesOnTheFirstCommandOfThatNameAndEchoesPerMachine) {
    // The first Mill 2 has two commands called Send but yields one echo and one queued file.
    EXPECT_EQ(Reply([&](IReplyWriter& r) { document.BuildAddFileByNameResponse("Mill 2", "Send", "O1234.nc", r); }),
              "<DNCResponse><addFileByNameResponse><dncResourceId>Mill 2</dncResourceId><commandId>Send</commandId>"
              "<fileName>O1234.nc</fileName></addFileByNameResponse></DNCResponse>");
    ASSERT_EQ(mill->queued.size(), 1u);
    EXPECT_EQ(mill->queued[0].first, firstSend);
    EXPECT_EQ(mill->queued[0].second, "O1234.nc");
    // The other Mill 2 has no Send; the lower-case one does not match.
    EXPECT_TRUE(secondMill->queued.empty());
    EXPECT_TRUE(lowerMill->queued.empty());
    EXPECT_TRUE(lathe->queued.empty());

    // Both machines called Mill 2 have a Receive, so the three echoed values appear twice within
    // one response element.
    EXPECT_EQ(Reply([&](IReplyWriter& r) { document.BuildAddFileByNameResponse("Mill 2", "Receive", "x", r); }),
              "<DNCResponse><addFileByNameResponse><dncResourceId>Mill 2</dncResourceId><commandId>Receive</commandId>"
              "<fileName>x</fileName><dncResourceId>Mill 2</dncResourceId><commandId>Receive</commandId>"
              "<fileName>x</fileName></addFileByNameResponse></DNCResponse>");
    EXPECT_EQ(secondMill->queued.size(), 1u);

    EXPECT_EQ(Reply([&](IReplyWriter& r) { document.BuildAddFileByNameResponse("Mill 9", "Send", "x", r); }),
              "<DNCResponse><addFileByNameResponse/></DNCResponse>");
}

TEST(CellDocRequestsEmptyTest, DocumentWithoutATreeAddsNothing) {
    CCellDoc document;
    pugi::xml_document xml;
    pugi::xml_node response = xml.append_child("DNCResponse");
    CXmlReplyWriter writer(response);
    document.BuildGetDNCResourcesResponse(writer);
    document.BuildAddFileByNameResponse("a", "b", "c", writer);
    // Without a tree not even the response element is opened, unlike the unknown machine above,
    // which gets an empty one.
    EXPECT_FALSE(response.first_child());
}

namespace {

// Whether a strict parser (expat) takes the whole text as one XML document.
bool StrictlyWellFormed(const std::string& xml) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    // The final 1 marks the end of the input, so a text that breaks off early fails as well.
    const bool parsed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

}  // namespace

// A name holding bytes XML 1.0 cannot carry still leaves a reply every parser reads, and the other
// machines in it: such bytes become U+FFFD, tab and line ends stay.
TEST_F(CellDocRequestsTest, ANameWithControlBytesLeavesTheReplyWellFormed) {
    // Some literals are split because a hex escape takes in every hex digit that follows, so
    // "\x1b1" would be one escape. Bytes that are no valid UTF-8 are replaced one by one, three
    // for the surrogate, whereas the well-formed U+FFFE is replaced once as a whole.
    const struct {
        const char* name;
        const char* shown;
    } names[] = {
        {"Lathe\x1b"
         "1",
         "Lathe\xEF\xBF\xBD"
         "1"},
        {"Mill\a", "Mill\xEF\xBF\xBD"},
        {"Saw\x01\x1f", "Saw\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"Drill\t3\r\n", "Drill\t3\r\n"},
        {"Caf\xe9", "Caf\xEF\xBF\xBD"},  // Latin-1, not UTF-8
        {"Fr\xc3\xa4se", "Fr\xc3\xa4se"},
        {"Bore\xED\xA0\x80", "Bore\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate, byte by byte
        {"Tap\xC1\x81", "Tap\xEF\xBF\xBD\xEF\xBF\xBD"},                    // "A" written overlong
        {"Hone\xEF\xBF\xBE", "Hone\xEF\xBF\xBD"},                          // U+FFFE, no XML character
    };
    auto root = std::make_unique<CRootNode>();
    for (const auto& n : names)
        AddChild<QueueingMachine>(*root, n.name);
    // One more machine after the table, with a command so that the echo below has something to
    // match.
    AddChild<CommandNode>(*AddChild<QueueingMachine>(*root, "Bell\a"), "Send");
    // Replaces the fixture's tree, so its machine pointers are not used in this test.
    document.SetRootNode(std::move(root));

    const std::string reply = Reply([&](IReplyWriter& r) { document.BuildGetDNCResourcesResponse(r); });
    // The strict parser goes first, since pugixml is more lenient and could read a reply that
    // others refuse.
    ASSERT_TRUE(StrictlyWellFormed(reply)) << reply;
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(reply.c_str(), pugi::parse_default | pugi::parse_eol));
    std::vector<std::string> shown;
    for (pugi::xml_node machine : parsed.child("DNCResponse").child("getDNCResourcesResponse").children("Machine"))
        shown.push_back(machine.child_value("Name"));
    // Checked before the loop so that shown[i] stays in range; the extra one is the Bell machine.
    ASSERT_EQ(shown.size(), std::size(names) + 1);
    for (size_t i = 0; i < std::size(names); ++i) {
        // A parser reads a carriage return as a line feed.
        std::string expected = names[i].shown;
        // Turns "Drill\t3\r\n" into "Drill\t3\n"; the other rows have no carriage return and stay
        // as they are.
        if (const size_t cr = expected.find("\r\n"); cr != std::string::npos)
            expected.erase(cr, 1);
        EXPECT_EQ(shown[i], expected) << i;
    }

    // The echo of a request's values is written the same way.
    const std::string echo =
        Reply([&](IReplyWriter& r) { document.BuildAddFileByNameResponse("Bell\a", "Send", "O\x1b.nc", r); });
    // The request's "Bell\a" matched the node's name with its control byte, so the replacement
    // happens when the reply is written and not in the tree.
    EXPECT_NE(echo.find("<fileName>O\xEF\xBF\xBD.nc</fileName>"), std::string::npos) << echo;
    EXPECT_TRUE(StrictlyWellFormed(echo)) << echo;
}
