// Vexa's console start. The window program is not built yet; this start runs what exists: the
// settings object, the trace log, the protocol plug-in loader and the cell document with every
// node kind the engine knows, and prints the document's tree with its commands' protocol chains.
//
//   Vexa [--trace] DOCUMENT.zxp
#include <cstdio>
#include <cstring>
#include <string>

#include "celltree/cell_doc.h"
#include "celltree/cell_node_type.h"
#include "celltree/plain_nodes.h"
#include "engine/engine_services.h"
#include "engine/plugin/protocol_library.h"
#include "engine/command/protocol_node.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"

namespace {

// The names serve the printed tree only; a kind without a case here prints as "node", so a new
// kind does not stop the listing.
const char* NodeKindName(int type)
{
    switch (type) {
    case CELLNODE_ROOT: return "root";
    case CELLNODE_BUILDING: return "building";
    case CELLNODE_CELL: return "cell";
    case CELLNODE_MACHINE: return "machine";
    case CELLNODE_SCHEDULE: return "schedule";
    case CELLNODE_STATUS: return "status";
    case CELLNODE_COMMAND: return "command";
    case CELLNODE_FOLDER: return "folder";
    case CELLNODE_FILE: return "file";
    case CELLNODE_PROTOCOL: return "protocol";
    case CELLNODE_URL: return "URL";
    default: return "node";
    }
}

void PrintTree(const CCellNodeBase& node, int depth)
{
    // The width argument pads an empty string, which gives two blanks for each level: depth 0
    // prints none, depth 3 prints six.
    std::printf("%*s%s [%s]", depth * 2, "", node.GetName().c_str(), NodeKindName(node.GetNodeType()));
    // The cast yields null for every other kind of node, so just protocol nodes get the plug-in
    // remark.
    if (const auto* protocol = dynamic_cast<const CProtocolNode*>(&node)) {
        const bool installed = theProtocolLibrary.FindProtocol(protocol->GetInfo()) != nullptr;
        std::printf(" plug-in %s", installed ? "installed" : "not installed");
    }
    std::printf("\n");
    // The loop header has no step of its own: GetNext returns the child and moves pos on, and a
    // null pos ends the loop.
    for (NodePosition pos = node.GetHeadPosition(); pos;)
        PrintTree(*node.GetNext(pos), depth + 1);
}

// Exit status 2 marks a wrong call, apart from the 1 that main returns when the document cannot be
// opened.
int Usage()
{
    std::fprintf(stderr, "usage: Vexa [--trace] DOCUMENT.zxp\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string document;
    bool trace = false;
    // An unknown argument with a leading '-' or a second document ends in the usage text, so a
    // file named "-a.zxp" has to be given as "./-a.zxp". An empty argument leaves the document
    // unset and is caught after the loop.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0)
            trace = true;
        else if (argv[i][0] == '-' || !document.empty())
            return Usage();
        else
            document = argv[i];
    }
    if (document.empty())
        return Usage();

    std::printf("Vexa console start: the window program is not built yet; this start loads the protocol\n"
                "plug-ins and opens the cell document with the engine, then prints its tree.\n\n");
    theGlobal.InitPaths();
    if (trace) {
        VEXA_debug_settracemode(1);
        std::printf("Trace log: %s\n", VEXA_debug_gettracefilename());
    }
    std::string protocolsFolder;
    theGlobal.GetProtocolsFolder(protocolsFolder);
    // Has to come before the tree is printed, because PrintTree looks up each protocol node in
    // this library.
    theProtocolLibrary.LoadProtocols();
    std::printf("Protocol plug-ins loaded from %s: %zu\n", protocolsFolder.c_str(),
                theProtocolLibrary.GetCount());

    // Declared before doc so that it is destroyed after it: the document is still torn down with
    // the engine services in place.
    ScopedEngineServices engine;
    CCellDoc doc;
    if (!doc.OnOpenDocument(document)) {
        std::fprintf(stderr, "Cannot open %s: %s\n", document.c_str(),
                     doc.GetLastLoadError().empty() ? "refused" : doc.GetLastLoadError().c_str());
        return 1;
    }
    std::printf("Document %s (passive FTP ports %d-%d)\n\n", document.c_str(), doc.GetFirstPassiveFTPPort(),
                doc.GetLastPassiveFTPPort());
    // A document that opened but has no root prints no tree and still ends with status 0.
    if (const CRootNode* root = doc.GetRootNode())
        PrintTree(*root, 0);
    return 0;
}
