#include "celltree/cell_group_node.h"

#include <cstring>

#include "celltree/cell_hint.h"
#include "celltree/node_document.h"

std::unique_ptr<CCellTabDialog> CCellGroupNode::CreateTabDialog(CellParentWindow pParent) {
    return GetTabDialogFactory().CreateTab(CellTabKind::GroupInfo, this, pParent);
}

int CCellGroupNode::LogMessage(std::string_view text, int /*severity*/) {
    INodeDocument* document = GetDocument();
    if (document == nullptr)
        return 0;
    if (!text.empty()) {
        // Trim and add under one hold, so concurrent loggers never push the count past the limit.
        std::lock_guard<std::recursive_mutex> lock(m_MessageLock);
        TrimMessagesLocked();
        m_Messages.emplace_front(text);
        ++m_NewestSequence;
    }
    // Posted after the lock is let go (the views' locks are never taken under it), so hints may
    // arrive out of order: the panes show the kept lines by their numbers, not the hint's text.
    auto hint = std::make_unique<CCellHint>(this, HINT_LOG_LINE, GetState());
    hint->SetText(text);
    document->PostHint(std::move(hint), false);
    return 0;
}

void CCellGroupNode::AddMessage(std::string_view text) {
    std::lock_guard<std::recursive_mutex> lock(m_MessageLock);
    m_Messages.emplace_front(text);
    ++m_NewestSequence;
}

uint64_t CCellGroupNode::GetNewestMessageSequence() const {
    std::lock_guard<std::recursive_mutex> lock(m_MessageLock);
    return m_NewestSequence;
}

void CCellGroupNode::TrimMessages() {
    std::lock_guard<std::recursive_mutex> lock(m_MessageLock);
    TrimMessagesLocked();
}

void CCellGroupNode::TrimMessagesLocked() {
    if (static_cast<int>(m_Messages.size()) >= kMaxMessages)
        m_Messages.pop_back();
}

int CCellGroupNode::LockMessages() {
    m_MessageLock.lock();
    return 1;
}

int CCellGroupNode::UnlockMessages() {
    m_MessageLock.unlock();
    return 1;
}

CCellGroupNode::MessagePosition CCellGroupNode::GetFirstMessagePosition() const {
    std::lock_guard<std::recursive_mutex> lock(m_MessageLock);
    return m_Messages.empty() ? 0 : 1;
}

bool CCellGroupNode::GetNextMessage(MessagePosition& pos, char* buffer, unsigned length) const {
    if (buffer == nullptr)
        return false;
    std::memset(buffer, 0, length);
    std::lock_guard<std::recursive_mutex> lock(m_MessageLock);
    if (pos == 0 || pos > m_Messages.size())
        return false;
    const std::string& line = m_Messages[pos - 1];
    if (length > 0)
        std::memcpy(buffer, line.data(), std::min<std::size_t>(line.size(), length - 1));
    pos = pos < m_Messages.size() ? pos + 1 : 0;
    return true;
}

int CCellGroupNode::GetMessageCount() const {
    std::lock_guard<std::recursive_mutex> lock(m_MessageLock);
    return static_cast<int>(m_Messages.size());
}
