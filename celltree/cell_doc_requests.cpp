// The cell document's part of the request pipe's replies: machines and their commands listed
// from the tree, and a file queued for a named command of a named machine.
#include <pugixml.hpp>

#include "celltree/cell_doc.h"
#include "celltree/cell_node_type.h"
#include "celltree/file_queue_target.h"
#include "celltree/plain_nodes.h"

namespace {

template <typename Visit>
void ForEachChild(const CCellNodeBase* node, Visit visit) {
    NodePosition pos = node->GetHeadPosition();
    while (pos) {
        CCellNodeBase* child = node->GetNext(pos);
        if (child != nullptr)
            visit(child);
    }
}

bool IsMachineNamed(const CCellNodeBase* node, const std::string& machine) {
    return node->GetNodeType() == CELLNODE_MACHINE && node->GetName() == machine;
}

void ListMachines(const CCellNodeBase* node, pugi::xml_node out) {
    if (node->GetNodeType() == CELLNODE_MACHINE)
        out.append_child("Machine").append_child("Name").text().set(node->GetName().c_str());
    ForEachChild(node, [&](const CCellNodeBase* child) { ListMachines(child, out); });
}

void ListMachineCommands(const CCellNodeBase* node, const std::string& machine, pugi::xml_node out) {
    if (IsMachineNamed(node, machine)) {
        ForEachChild(node, [&](const CCellNodeBase* child) {
            if (child->GetNodeType() == CELLNODE_COMMAND)
                out.append_child("string").text().set(child->GetName().c_str());
        });
        return;
    }
    ForEachChild(node, [&](const CCellNodeBase* child) { ListMachineCommands(child, machine, out); });
}

void QueueFileOnMachines(CCellNodeBase* node, const std::string& machine, const std::string& command,
                         const std::string& fileName, pugi::xml_node out) {
    if (IsMachineNamed(node, machine)) {
        CCellNodeBase* target = nullptr;
        ForEachChild(node, [&](CCellNodeBase* child) {
            if (target == nullptr && child->GetNodeType() == CELLNODE_COMMAND && child->GetName() == command)
                target = child;
        });
        auto* queue = dynamic_cast<IFileQueueTarget*>(node);
        if (target != nullptr && queue != nullptr) {
            queue->QueueFileForCommand(target, fileName);
            out.append_child("dncResourceId").text().set(machine.c_str());
            out.append_child("commandId").text().set(command.c_str());
            out.append_child("fileName").text().set(fileName.c_str());
        }
        return;  // never below a machine of that name, whether or not it had the command
    }
    ForEachChild(node, [&](CCellNodeBase* child) { QueueFileOnMachines(child, machine, command, fileName, out); });
}

}  // namespace

void CCellDoc::BuildGetDNCResourcesResponse(pugi::xml_node response) const {
    if (!m_Root || !response)
        return;
    ListMachines(m_Root.get(), response.append_child("getDNCResourcesResponse"));
}

void CCellDoc::BuildGetLoadCommandsResponse(const std::string& machine, pugi::xml_node response) const {
    if (!m_Root || !response)
        return;
    ListMachineCommands(m_Root.get(), machine, response.append_child("getLoadCommandsResponse"));
}

void CCellDoc::BuildAddFileByNameResponse(const std::string& machine, const std::string& command,
                                          const std::string& fileName, pugi::xml_node response) {
    if (!m_Root || !response)
        return;
    QueueFileOnMachines(m_Root.get(), machine, command, fileName, response.append_child("addFileByNameResponse"));
}
