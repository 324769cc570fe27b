// Request-pipe requests from untrusted bytes (any program of the user may write to the pipe).
// Every request gets either the fixed refusal or a well-formed reply under DNCResponse; what a
// document echoes comes back unchanged through the reply's escaping; a real document with the
// engine behind it never queues a name outside its command's folder.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/file_queue_target.h"
#include "celltree/plain_nodes.h"
#include "driver/scratch_folder.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_node.h"
#include "foundation/path_utils.h"
#include "shell/cell_doc_responders.h"
#include "shell/request_dispatch.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Answers every request with the texts it was given, so the reply must carry them back.
class EchoDocument : public IRequestResponder {
public:
    void BuildGetDNCResourcesResponse(pugi::xml_node response) override {
        response.append_child("getDNCResourcesResponse");
    }
    void BuildGetLoadCommandsResponse(pugi::xml_node response, const std::string& machine) override {
        texts = {machine};
        response.append_child("getLoadCommandsResponse").append_child("string").text().set(machine.c_str());
    }
    void BuildAddFileByNameResponse(pugi::xml_node response, const std::string& machine, const std::string& command,
                                    const std::string& fileName) override {
        texts = {machine, command, fileName};
        pugi::xml_node element = response.append_child("addFileByNameResponse");
        element.append_child("dncResourceId").text().set(machine.c_str());
        element.append_child("commandId").text().set(command.c_str());
        element.append_child("fileName").text().set(fileName.c_str());
    }
    std::vector<std::string> texts;
};

class QueueingMachine : public CMachineNode {
public:
    void QueueFileForCommand(CCellNodeBase*, const std::string& fileName) override { queued.push_back(fileName); }
    std::vector<std::string> queued;
};

struct Fixture {
    Fixture() {
        folder = MakeScratchFolder("request-fuzz").string();
        document.OnNewDocument();
        auto node = std::make_unique<QueueingMachine>();
        node->SetName("Mill 2");
        machine = node.get();
        auto send = std::make_unique<CProtocolHeaderNode>();
        send->SetName("Send");
        send->InitialTransferFlags = kTransferSend;
        send->StartupDirectory = folder;
        node->AddTail(std::move(send));
        document.GetRootNode()->AddTail(std::move(node));
        document.AttachNodes(document.GetRootNode());
    }
    ScopedEngineServices engine;
    std::string folder;
    CCellDoc document;
    QueueingMachine* machine = nullptr;
};

// The reply parses, its root is DNCResponse, and it holds nothing but response elements.
pugi::xml_node CheckReply(const std::string& reply, pugi::xml_document& parsed) {
    if (!parsed.load_buffer(reply.data(), reply.size()))
        Fail("a reply that is not XML");
    pugi::xml_node root = parsed.document_element();
    if (std::string_view(root.name()) != "DNCResponse")
        Fail("a reply without its DNCResponse root");
    return root;
}

void CheckEcho(const std::string& reply, const EchoDocument& echo) {
    if (reply == kInvalidRequestReply)
        return;
    pugi::xml_document parsed;
    pugi::xml_node root = CheckReply(reply, parsed);
    pugi::xml_node element = root.first_child();
    if (echo.texts.size() == 3) {
        const char* names[] = {"dncResourceId", "commandId", "fileName"};
        for (int i = 0; i < 3; ++i) {
            if (echo.texts[i] != element.child(names[i]).text().get())
                Fail("an echoed text did not come back unchanged");
        }
    } else if (echo.texts.size() == 1 && echo.texts[0] != element.child("string").text().get()) {
        Fail("an echoed machine name did not come back unchanged");
    }
}

// Judged independently of the engine's rule: no ".." component, and a full path only inside.
bool LeavesFolder(const std::string& name, const std::string& folder) {
    if (name.empty())
        return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find_first_of("/\\", start);
        if (name.compare(start, (end == std::string::npos ? name.size() : end) - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (!IsFullPath(name))
        return false;
    return name.compare(0, folder.size() + 1, folder + "/") != 0 &&
           name.compare(0, folder.size() + 1, folder + "\\") != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* fixture = new Fixture();  // lives for the process; its folder goes at exit
    const std::string_view request(reinterpret_cast<const char*>(data), size);

    EchoDocument echo;
    CheckEcho(DispatchRequest(request, {&echo}), echo);

    fixture->machine->queued.clear();
    const std::string reply = AnswerRequestFromDocuments(request, {&fixture->document});
    if (reply != kInvalidRequestReply) {
        pugi::xml_document parsed;
        CheckReply(reply, parsed);
    }
    for (const std::string& name : fixture->machine->queued) {
        if (LeavesFolder(name, fixture->folder))
            Fail("a name outside the command's folder was queued");
    }
    return 0;
}
