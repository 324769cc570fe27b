#include "explorer/info_tab_model.h"

#include "celltree/cell_group_node.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_base.h"

InfoTabModel::InfoTabModel(Kind kind, CCellNodeBase* node) : m_Kind(kind), m_Node(NodeHandle::Of(node)) {}

void InfoTabModel::Initialize() {
    CCellNodeBase* node = m_Node.Resolve();
    if (node == nullptr)
        return;
    m_Name = node->GetName();
    m_Memo = node->GetMemoText();
    m_IconNumber = node->GetIconNumber();
    if (m_Kind == Kind::MachineInfo)
        if (auto* group = dynamic_cast<CCellGroupNode*>(node))
            m_Log.Fill(*group);
}

InfoTabModel::Change InfoTabModel::OnNodeHint(const CCellHint* hint) {
    Change change;
    CCellNodeBase* node = m_Node.Resolve();
    if (node == nullptr)
        return change;
    if (hint == nullptr) {
        if (m_Kind == Kind::MachineInfo) {
            m_Memo = node->GetMemoText();
            change.memo = true;
        }
        return change;
    }
    if (hint->m_Type == HINT_NAME_CHANGED || hint->m_Type == HINT_MODIFIED) {
        // The Properties sheet that renames a node may give it another icon as well.
        if (hint->m_Type == HINT_NAME_CHANGED) {
            m_Name = node->GetName();
            change.name = true;
        }
        if (node->GetIconNumber() != m_IconNumber) {
            m_IconNumber = node->GetIconNumber();
            change.icon = true;
        }
    } else if (hint->m_Type == HINT_LOG_LINE && m_Kind == Kind::MachineInfo) {
        // The node's kept lines, not the hint's text: hints of lines logged on two threads may
        // arrive in the other order, and the pane shows the order the lines were logged in.
        if (auto* group = dynamic_cast<CCellGroupNode*>(node))
            change.log = m_Log.AddNewLines(*group);
    }
    return change;
}
