/*
 * Drives a command node of its own for a dynamic folder: protocols are adopted as the command's
 * children, a chain is built from them, and remote directories and files are read through it.
 * Building, destroying and both reads hold m_ExchangeLock, so they run one at a time. The cancel,
 * abort and close calls do not take that lock, so they need not wait for a read to finish.
 */
#include "engine/command/folder_private_command.h"

#include "engine/command/protocol_node.h"
#include "engine/plugin/protocol_instance.h"

CFolderPrivateCommand::CFolderPrivateCommand() : m_Command(std::make_unique<CProtocolHeaderNode>()) {}

// The parent is detached first, so the command's destruction cannot reach the folder through it.
CFolderPrivateCommand::~CFolderPrivateCommand() { m_Command->SetParent(nullptr); }

// Takes ownership and keeps the order, skipping null entries; the first protocol adopted into an
// empty command is the one the GetFirst methods report.
void CFolderPrivateCommand::AdoptProtocols(std::vector<std::unique_ptr<CCellNodeBase>> protocols) {
    for (auto& protocol : protocols)
        if (protocol != nullptr)
            m_Command->AddTail(std::move(protocol));
}

std::vector<CCellNodeBase*> CFolderPrivateCommand::GetProtocolNodes() const {
    std::vector<CCellNodeBase*> nodes;
    for (NodePosition pos = m_Command->GetHeadPosition(); pos;)
        nodes.push_back(m_Command->GetNext(pos));
    return nodes;
}

// Null for an empty command and also when the first child is not a CProtocolNode; the type is then
// 0, though GetFirstProtocolName still gives that child's name.
const CProtocolNode* CFolderPrivateCommand::FirstProtocol() const {
    NodePosition pos = m_Command->GetHeadPosition();
    return pos ? dynamic_cast<const CProtocolNode*>(m_Command->GetAt(pos)) : nullptr;
}

bool CFolderPrivateCommand::HasProtocols() const { return !m_Command->IsEmpty(); }

uint32_t CFolderPrivateCommand::GetFirstProtocolType() const {
    const CProtocolNode* first = FirstProtocol();
    return first != nullptr ? first->GetInfo().Signature[0] : 0;
}

std::string CFolderPrivateCommand::GetFirstProtocolName() const {
    NodePosition pos = m_Command->GetHeadPosition();
    return pos ? m_Command->GetAt(pos)->GetName() : std::string();
}

void CFolderPrivateCommand::SetParent(CCellNodeBase* parent) { m_Command->SetParent(parent); }

bool CFolderPrivateCommand::BuildProtocolChain() {
    std::lock_guard guard(m_ExchangeLock);
    return m_Command->BuildProtocolChain();
}

void CFolderPrivateCommand::DestroyProtocolChain() {
    std::lock_guard guard(m_ExchangeLock);
    m_Command->DestroyProtocolChain();
}

int CFolderPrivateCommand::ReadRemoteDirectory(std::list<std::string>& lines, const std::string& folder,
                                               const platform::Event* stop) {
    std::lock_guard guard(m_ExchangeLock);
    return m_Command->ReadRemoteDirectory(lines, folder, stop);
}

int CFolderPrivateCommand::ReadRemoteFile(const std::string& localPath, const std::string& remoteName,
                                          const platform::Event* stop, uint32_t maxBytes) {
    std::lock_guard guard(m_ExchangeLock);
    return m_Command->ReadRemoteFile(localPath, remoteName, stop, maxBytes);
}

void CFolderPrivateCommand::Cancel() { m_Command->Cancel(nullptr); }

void CFolderPrivateCommand::AbortRun() { m_Command->AbortRun(); }

// One hold of the chain lock covers finding the first protocol, closing it and releasing the
// callbacks. Without a chain it answers false and leaves the callbacks alone.
bool CFolderPrivateCommand::CloseProtocol() {
    std::lock_guard chain(m_Command->GetChainLock());
    CProtocolInstance* first = m_Command->GetFirstProtocol();
    if (first == nullptr)
        return false;
    first->Close();
    m_Command->ReleaseCallbacks();
    return true;
}

bool CFolderPrivateCommand::CancelProtocol() { return m_Command->CancelProtocol() != 0; }

void RegisterFolderPrivateCommand() {
    SetDynamicFolderCommandFactory(
        []() -> std::unique_ptr<IDynamicFolderCommand> { return std::make_unique<CFolderPrivateCommand>(); });
}
