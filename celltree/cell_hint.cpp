/*
 * Builds hints, copies their data and hands over deleted nodes. The constructors that start a hint
 * or its wrapper record the calling thread, so the two ids can differ when they are made on
 * different threads.
 */
#include "celltree/cell_hint.h"

#include <cstring>

#include "celltree/cell_node_base.h"
#include "platform/thread_id.h"

CCellHint::CCellHint() : m_CreatingThread(platform::CurrentThreadId()) {}

CCellHint::CCellHint(CCellNodeBase* node, int type, int value)
    : m_Type(type), m_Value(value), m_CreatingThread(platform::CurrentThreadId()), m_Node(NodeHandle::Of(node)) {}

CCellHint::CCellHint(NodeHandle node, int type, int value)
    : m_Type(type), m_Value(value), m_CreatingThread(platform::CurrentThreadId()), m_Node(node) {}

CCellHint::~CCellHint() = default;

void CCellHint::SetText(std::string_view text) { SetData(text.data(), text.size()); }

void CCellHint::SetData(const void* bytes, std::size_t length) {
    m_Data.clear();
    if (bytes == nullptr || length == 0)
        return;
    // One byte extra holds the zero: "abc" takes 4 bytes, and GetDataLength answers 3.
    m_Data.resize(length + 1);
    std::memcpy(m_Data.data(), bytes, length);
    m_Data[length] = '\0';
}

void CCellHint::AdoptDeletedNode(std::unique_ptr<CCellNodeBase> node) {
    // Take the handle first: the move below leaves the parameter null.
    m_Node = NodeHandle::Of(node.get());
    m_DeletedNode = std::move(node);
}

CMFCCellHint::CMFCCellHint(std::unique_ptr<CCellHint> hint)
    : m_Hint(std::move(hint)), m_CreatingThread(platform::CurrentThreadId()) {}

CMFCCellHint::~CMFCCellHint() = default;
