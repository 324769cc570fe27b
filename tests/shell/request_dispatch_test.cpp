/*
 * Checks how a request's XML text becomes one reply, using in-memory documents instead of cell
 * documents and no pipe. DispatchRequest parses the text, picks the request by its element name
 * and lets each document passed to it append its own element under a shared root. The fake
 * documents also record what they are asked to queue, so a test can compare the reply with the
 * values that arrived. Text that is not understood must give one fixed reply and reach no
 * document's queue.
 */
#include "shell/request_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A document holding machines with their commands; answers as a cell document does.
using Machines = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Stands in for an open cell document. It checks nothing when a file is added, so whatever lands
// in its queue shows exactly what the dispatcher passed on.
class FakeDocument : public IRequestResponder {
public:
    explicit FakeDocument(Machines machines) : m_Machines(std::move(machines)) {}

    void BuildGetDNCResourcesResponse(pugi::xml_node response) override {
        pugi::xml_node element = response.append_child("getDNCResourcesResponse");
        for (const auto& [machine, commands] : m_Machines)
            element.append_child("Machine").append_child("Name").text().set(machine.c_str());
    }
    // An unknown machine leaves the response element empty instead of leaving it out. Machines of
    // the same name would all add their commands to it.
    void BuildGetLoadCommandsResponse(pugi::xml_node response, const std::string& machine) override {
        pugi::xml_node element = response.append_child("getLoadCommandsResponse");
        for (const auto& [name, commands] : m_Machines) {
            if (name == machine) {
                for (const std::string& command : commands)
                    element.append_child("string").text().set(command.c_str());
            }
        }
    }
    void BuildAddFileByNameResponse(pugi::xml_node response, const std::string& machine, const std::string& command,
                                    const std::string& fileName) override {
        // The values are recorded as they arrive, after XML decoding, and joined with "|" so that
        // one comparison covers all three and their order.
        queued.push_back(machine + "|" + command + "|" + fileName);
        pugi::xml_node element = response.append_child("addFileByNameResponse");
        element.append_child("dncResourceId").text().set(machine.c_str());
        element.append_child("commandId").text().set(command.c_str());
        element.append_child("fileName").text().set(fileName.c_str());
    }

    std::vector<std::string> queued;

private:
    Machines m_Machines;
};

const std::string kInvalid(kInvalidRequestReply);

}  // namespace

// Without documents only the empty root remains, which is not the reply for an invalid request.
TEST(RequestDispatchTest, RepliesOverZeroOneAndTwoDocuments) {
    FakeDocument first(Machines{{"Mill 2", {"Send", "Receive"}}, {"Lathe", {"Send"}}});
    // It shares the machine name "Mill 2" with the first document, so both have commands to list
    // and the order of the answers can be seen.
    FakeDocument second(Machines{{"Mill 2", {"Load"}}});
    const std::string request = "<DNCRequest><getDNCResources/></DNCRequest>";

    EXPECT_EQ(DispatchRequest(request, {}), "<DNCResponse/>");
    EXPECT_EQ(DispatchRequest(request, {&first}),
              "<DNCResponse><getDNCResourcesResponse><Machine><Name>Mill 2</Name></Machine>"
              "<Machine><Name>Lathe</Name></Machine></getDNCResourcesResponse></DNCResponse>");
    // Several documents answer side by side under the one root.
    EXPECT_EQ(DispatchRequest("<DNCRequest><getLoadCommands><dncResourceId>Mill 2</dncResourceId>"
                              "</getLoadCommands></DNCRequest>",
                              {&first, &second}),
              "<DNCResponse><getLoadCommandsResponse><string>Send</string><string>Receive</string>"
              "</getLoadCommandsResponse><getLoadCommandsResponse><string>Load</string>"
              "</getLoadCommandsResponse></DNCResponse>");
}

// The unknown note element between the values is passed over.
TEST(RequestDispatchTest, AddFileByNameTakesItsValuesInOrderWithOthersBetween) {
    FakeDocument document(Machines{{"Mill 2", {"Send"}}});
    const std::string reply = DispatchRequest(
        "<?xml version=\"1.0\"?><DNCRequest><addFileByName><dncResourceId>Mill 2</dncResourceId><note/>"
        "<commandId>Send</commandId><fileName>O1234 &amp; &lt;b&gt;.nc</fileName></addFileByName></DNCRequest>",
        {&document});
    EXPECT_EQ(reply,
              "<DNCResponse><addFileByNameResponse><dncResourceId>Mill 2</dncResourceId><commandId>Send</commandId>"
              "<fileName>O1234 &amp; &lt;b&gt;.nc</fileName></addFileByNameResponse></DNCResponse>");
    ASSERT_EQ(document.queued.size(), 1u);
    // The queued name holds the plain characters, while the reply above has them escaped again:
    // "&amp;" is decoded once on the way in and encoded once on the way out.
    EXPECT_EQ(document.queued[0], "Mill 2|Send|O1234 & <b>.nc");
}

TEST(RequestDispatchTest, RequestsNotUnderstoodGetTheFixedReplyAndQueueNothing) {
    // The document does have "Mill 2" with "Send", so the refused requests fail for their form and
    // not for want of a machine or command.
    FakeDocument document(Machines{{"Mill 2", {"Send"}}});
    const char* const cases[] = {
        "",
        "not xml",
        "<DNCRequest><getDNCResources/>",               // not well-formed
        "<Request><getDNCResources/></Request>",        // wrong root
        "<DNCRequest></DNCRequest>",                    // no child
        "<DNCRequest>text only</DNCRequest>",           // no child element
        "<DNCRequest><GetDNCResources/></DNCRequest>",  // names compare case-sensitively
        "<DNCRequest><somethingElse/></DNCRequest>",    // unknown request
        "<DNCRequest><getLoadCommands/></DNCRequest>",  // missing machine
        "<DNCRequest><getLoadCommands><machine>x</machine></getLoadCommands></DNCRequest>",
        "<DNCRequest><addFileByName><dncResourceId>Mill 2</dncResourceId><fileName>a.nc</fileName>"
        "<commandId>Send</commandId></addFileByName></DNCRequest>",  // fileName before commandId
        "<DNCRequest><addFileByName><dncResourceId>Mill 2</dncResourceId><commandId>Send</commandId>"
        "</addFileByName></DNCRequest>",  // no fileName
    };
    for (const char* request : cases) {
        SCOPED_TRACE(request);
        EXPECT_EQ(DispatchRequest(request, {&document}), kInvalid);
    }
    // One document serves all the cases, so this single check covers every request in the list.
    EXPECT_TRUE(document.queued.empty());
}

// The reply is not looked at; the queue tells the outcome. An expanded entity would put the
// content of the named file there, while the expected entry still has the reference "&e;" as plain
// text. The request is otherwise well-formed and complete, so it is queued and not refused.
TEST(RequestDispatchTest, EntitiesOfADocumentTypeAreNeverExpanded) {
    FakeDocument document(Machines{{"Mill 2", {"Send"}}});
    DispatchRequest(
        "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><DNCRequest><addFileByName>"
        "<dncResourceId>Mill 2</dncResourceId><commandId>Send</commandId><fileName>&e;</fileName>"
        "</addFileByName></DNCRequest>",
        {&document});
    ASSERT_EQ(document.queued.size(), 1u);
    EXPECT_EQ(document.queued[0], "Mill 2|Send|&e;");
}
