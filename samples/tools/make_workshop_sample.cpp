// Writes the bundled sample cell document samples/Workshop.zxp: two cells, three machines with
// their transfer commands and protocol chains, a folder of NC programs and a URL.
//   make_workshop_sample OUTPUT.zxp [PROGRAMS]
// The NC program entries point into PROGRAMS (default /srv/nc); scripts/run-sample points them at
// the part programs in samples/nc.
#include <cstdio>
#include <memory>
#include <string>

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/engine_node_classes.h"
#include "engine/machine/machine_node.h"
#include "foundation/settings.h"
#include "tools/tool_arguments.h"

namespace {

template <class Node>
Node* Add(CCellParentNodeBase& parent, const std::string& name) {
    auto node = std::make_unique<Node>();
    node->SetName(name);
    Node* raw = node.get();
    parent.AddTail(std::move(node));
    return raw;
}

// The identity a plug-in answers PROTMSG_IOCTL_VERSION with must match these to serve the command:
// the same four signature words and layer flags, a version at least this one.
void AddCommand(CMachineNode& machine, const std::string& name, uint32_t direction, const std::string& folder,
                const std::string& protocolName, const std::string& pluginFile, uint32_t signature) {
    auto* command = Add<CProtocolHeaderNode>(machine, name);
    // A direction and a folder, so that a file named on the request pipe is really sent (or received).
    command->SetInitialTransferFlags(direction);
    command->StartupDirectory = folder;
    auto* protocol = Add<CProtocolNode>(*command, protocolName);
    CProtocolInfo& info = protocol->GetInfo();
    info.Version = 1;
    info.Signature[0] = signature;
    info.LayerFlags = 5;  // first and last layer: the protocol talks to the machine itself
    info.Name = protocolName;
    info.DllName = pluginFile;
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: make_workshop_sample OUTPUT.zxp [PROGRAMS]\n"
        "Writes the sample cell document OUTPUT.zxp; its NC program entries point into PROGRAMS\n"
        "(default /srv/nc).\n";
    int exitCode = 0;
    const auto operands = tool_arguments::Operands(argc, argv, kUsage, exitCode);
    if (!operands)
        return exitCode;
    if (operands->size() != 1 && operands->size() != 2) {
        std::fputs(kUsage, stderr);
        return tool_arguments::kUsageError;
    }
    const std::string output = (*operands)[0];
    std::string programsFolder = operands->size() == 2 ? (*operands)[1] : "/srv/nc";
    if (!programsFolder.empty() && programsFolder.back() != '/')
        programsFolder += '/';
    theGlobal.InitPaths();
    RegisterEngineNodeClasses();
    CCellDoc doc;
    doc.OnNewDocument();
    CRootNode& root = *doc.GetRootNode();
    root.SetName("Workshop");

    auto* turning = Add<CCellNode>(root, "Turning");
    auto* lathe1 = Add<CMachineNode>(*turning, "Lathe 1");
    // The folder without its trailing separator: the commands' start-up folder.
    const std::string folder = programsFolder.substr(0, programsFolder.size() - 1);
    AddCommand(*lathe1, "Send program", kTransferSend, folder, "Serial RS-232", "SerialRS232.so", 0x5E01);
    AddCommand(*lathe1, "Receive program", kTransferReceive, folder, "Serial RS-232", "SerialRS232.so", 0x5E01);
    auto* lathe2 = Add<CMachineNode>(*turning, "Lathe 2");
    AddCommand(*lathe2, "Send program", kTransferSend, folder, "FTP client", "FtpClient.so", 0xF701);

    auto* milling = Add<CCellNode>(root, "Milling");
    auto* mill = Add<CMachineNode>(*milling, "Mill 5-axis");
    AddCommand(*mill, "Drip feed", kTransferSend, folder, "Ethernet DNC", "EthernetDnc.so", 0xE701);

    auto* programs = Add<CFolderNode>(root, "NC programs");
    for (const char* file : {"O1000.NC", "O1001.NC", "FLANGE-OP10.NC"}) {
        auto* node = Add<CFileNode>(*programs, file);
        node->SetPath(programsFolder + file);
    }
    // A URL stands in a folder: the root takes none.
    auto* url = Add<CUrlNode>(*programs, "Tooling catalogue");
    url->SetPath("https://tools.example.com/catalogue");

    doc.AttachNodes(&root);
    if (!doc.OnSaveDocument(output)) {
        std::fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
