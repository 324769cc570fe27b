#pragma once
// The private command of a remote dynamic folder: a protocol header node that belongs to no
// child list, held behind the cell tree's IDynamicFolderCommand. Remote exchanges of one command
// run one at a time (sub-folders share the command and may each have a worker); cancel and
// abort reach the command at any time.

#include <memory>
#include <mutex>

#include "celltree/folders/dynamic_folder_command.h"
#include "engine/command/protocol_header_node.h"

class CFolderPrivateCommand final : public IDynamicFolderCommand {
public:
    CFolderPrivateCommand();
    ~CFolderPrivateCommand() override;

    void AdoptProtocols(std::vector<std::unique_ptr<CCellNodeBase>> protocols) override;
    std::vector<CCellNodeBase*> GetProtocolNodes() const override;
    bool HasProtocols() const override;
    uint32_t GetFirstProtocolType() const override;
    std::string GetFirstProtocolName() const override;
    void SetParent(CCellNodeBase* parent) override;

    bool BuildProtocolChain() override;
    void DestroyProtocolChain() override;
    int ReadRemoteDirectory(std::list<std::string>& lines, const std::string& folder,
                            const platform::Event* stop) override;
    int ReadRemoteFile(const std::string& localPath, const std::string& remoteName, const platform::Event* stop,
                       uint32_t maxBytes) override;

    void Cancel() override;
    void AbortRun() override;
    bool CloseProtocol() override;
    bool CancelProtocol() override;

    CProtocolHeaderNode& Command() { return *m_Command; }

private:
    const CProtocolNode* FirstProtocol() const;

    std::unique_ptr<CProtocolHeaderNode> m_Command;
    std::mutex m_ExchangeLock;  // one build, exchange or destroy at a time
};

// Registers CFolderPrivateCommand as the maker of dynamic folders' private commands.
void RegisterFolderPrivateCommand();
