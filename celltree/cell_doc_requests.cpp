// The cell document's part of the request pipe's replies: machines and their commands listed
// from the tree, and a file queued for a named command of a named machine.
#include "celltree/cell_doc.h"
#include "celltree/cell_doc_host.h"
#include "celltree/cell_node_type.h"
#include "celltree/file_queue_target.h"
#include "celltree/plain_nodes.h"
#include "celltree/reply_writer.h"

namespace {

// GetNext hands back the current child and moves the position on, so the position already points
// past a child when it is visited. Null children are skipped.
template <typename Visit>
void ForEachChild(const CCellNodeBase* node, Visit visit) {
    NodePosition pos = node->GetHeadPosition();
    while (pos) {
        CCellNodeBase* child = node->GetNext(pos);
        if (child != nullptr)
            visit(child);
    }
}

// The comparison is exact, including case, and a cell or command of the same name does not match.
bool IsMachineNamed(const CCellNodeBase* node, const std::string& machine) {
    return node->GetNodeType() == CELLNODE_MACHINE && node->GetName() == machine;
}

// Gives a flat list in tree order, whatever the nesting. The walk goes on below a machine as well,
// so machines under it are listed too.
void ListMachines(const CCellNodeBase* node, IReplyWriter& out) {
    if (node->GetNodeType() == CELLNODE_MACHINE) {
        out.BeginElement("Machine");
        out.TextElement("Name", node->GetName());
        out.EndElement();
    }
    ForEachChild(node, [&](const CCellNodeBase* child) { ListMachines(child, out); });
}

// Lists only the direct command children of a matching machine and does not descend further there.
// Machines sharing the name in separate branches each add their commands to the same reply.
void ListMachineCommands(const CCellNodeBase* node, const std::string& machine, IReplyWriter& out) {
    if (IsMachineNamed(node, machine)) {
        ForEachChild(node, [&](const CCellNodeBase* child) {
            if (child->GetNodeType() == CELLNODE_COMMAND)
                out.TextElement("string", child->GetName());
        });
        return;
    }
    ForEachChild(node, [&](const CCellNodeBase* child) { ListMachineCommands(child, machine, out); });
}

// The three elements are written only after the file was queued, so a caller recognises a refusal
// by their absence. If two branches each hold a machine of that name with the command, the file is
// queued on both and the elements appear twice.
void QueueFileOnMachines(CCellNodeBase* node, const std::string& machine, const std::string& command,
                         const std::string& fileName, IReplyWriter& out) {
    if (IsMachineNamed(node, machine)) {
        CCellNodeBase* target = nullptr;
        ForEachChild(node, [&](CCellNodeBase* child) {
            // Of several commands with the same name under one machine, the first in child order
            // gets the file.
            if (target == nullptr && child->GetNodeType() == CELLNODE_COMMAND && child->GetName() == command)
                target = child;
        });
        // The queue belongs to the machine node, not the command. A machine that does not
        // implement the interface yields null and is passed over.
        auto* queue = dynamic_cast<IFileQueueTarget*>(node);
        // A name that would leave the command's folders is refused like a missing command.
        if (target != nullptr && queue != nullptr && GetCellDocEngineHost().AcceptsRequestedFile(target, fileName)) {
            queue->QueueFileForCommand(target, fileName);
            out.TextElement("dncResourceId", machine);
            out.TextElement("commandId", command);
            out.TextElement("fileName", fileName);
        }
        return;  // never below a machine of that name, whether or not it had the command
    }
    ForEachChild(node, [&](CCellNodeBase* child) { QueueFileOnMachines(child, machine, command, fileName, out); });
}

}  // namespace

// Without a tree nothing at all is written, while a tree without machines still gives an empty
// response element.
void CCellDoc::BuildGetDNCResourcesResponse(IReplyWriter& reply) const {
    if (!m_Root)
        return;
    reply.BeginElement("getDNCResourcesResponse");
    ListMachines(m_Root.get(), reply);
    reply.EndElement();
}

// An unknown machine name and a machine without commands give the same empty response element.
void CCellDoc::BuildGetLoadCommandsResponse(const std::string& machine, IReplyWriter& reply) const {
    if (!m_Root)
        return;
    reply.BeginElement("getLoadCommandsResponse");
    ListMachineCommands(m_Root.get(), machine, reply);
    reply.EndElement();
}

void CCellDoc::BuildAddFileByNameResponse(const std::string& machine, const std::string& command,
                                          const std::string& fileName, IReplyWriter& reply) {
    if (!m_Root)
        return;
    reply.BeginElement("addFileByNameResponse");
    QueueFileOnMachines(m_Root.get(), machine, command, fileName, reply);
    reply.EndElement();
}
