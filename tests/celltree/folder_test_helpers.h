/*
 * A test scripts the lines, results and file contents in public fields, lets the folder code run,
 * then reads back the call counters and last arguments. Commands come from a factory that the
 * scope class installs in its constructor and removes in its destructor, so the scope must be
 * alive whenever folder code creates one. The counters are atomic, but the scripted fields and
 * last arguments are plain, so set and read those only while no other thread uses the command.
 */
#pragma once
// Stand-ins for what dynamic folders use from the engine: a private command that answers remote
// listings and fetches from a script, and a protocol node kind for its records.

#include <atomic>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "celltree/cell_child_node.h"
#include "celltree/folders/dynamic_folder_command.h"
#include "celltree/node_class_registry.h"
#include "platform/event.h"

namespace celltree_test {

// A protocol node as a record sees it: a leaf with its child record.
class FakeProtocolNode : public CCellChildNodeBase {
public:
    std::string_view GetArchiveClassName() const override { return "FakeProtocolNode"; }
    int GetNodeType() const override { return CELLNODE_PROTOCOL; }
};

// Each scope's constructor calls this; the once flag keeps the class from being registered a
// second time in the same process.
inline void RegisterFakeProtocolNode() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterCellNodeClass<FakeProtocolNode>("FakeProtocolNode"); });
}

class FakeFolderCommand : public IDynamicFolderCommand {
public:
    // Takes ownership and appends, so nodes already held stay in front and still decide the first
    // protocol's name.
    void AdoptProtocols(std::vector<std::unique_ptr<CCellNodeBase>> nodes) override {
        for (auto& node : nodes)
            protocols.push_back(std::move(node));
    }
    // The returned pointers are borrowed: the command keeps ownership, and they dangle once it is
    // destroyed.
    std::vector<CCellNodeBase*> GetProtocolNodes() const override {
        std::vector<CCellNodeBase*> nodes;
        for (const auto& node : protocols)
            nodes.push_back(node.get());
        return nodes;
    }
    bool HasProtocols() const override { return !protocols.empty(); }
    uint32_t GetFirstProtocolType() const override { return type; }
    std::string GetFirstProtocolName() const override {
        return protocols.empty() ? std::string() : protocols.front()->GetName();
    }
    void SetParent(CCellNodeBase* node) override { parent = node; }
    bool BuildProtocolChain() override { return ++builds, true; }
    void DestroyProtocolChain() override { ++destroys; }
    // Lines are appended to whatever the caller's list already holds, and also when the scripted
    // result is a failure, so a partial listing can be played.
    int ReadRemoteDirectory(std::list<std::string>& out, const std::string& folder,
                            const platform::Event* stop) override {
        ++listings;
        lastFolder = folder;
        // Setting the event here plays a stop request that arrives in the middle of a listing. The
        // listing itself still runs to its end.
        if (setStopWhileListing != nullptr)
            setStopWhileListing->Set();
        (void)stop;
        out.insert(out.end(), lines.begin(), lines.end());
        return result;
    }
    int ReadRemoteFile(const std::string& localPath, const std::string& remoteName, const platform::Event*,
                       uint32_t maxBytes) override {
        ++fetches;
        lastRemoteName = remoteName;
        lastMaxBytes = maxBytes;
        // Only a result of 0 writes the file; otherwise the local path is left untouched. The
        // limit is recorded but not applied to the data. The temporary stream closes at the end of
        // the statement, so the file is complete before the return.
        if (fetchResult == 0)
            std::ofstream(localPath, std::ios::binary) << fetchData;
        return fetchResult;
    }
    void Cancel() override { ++cancels; }
    void AbortRun() override { ++aborts; }
    bool CloseProtocol() override { return ++closes, true; }
    bool CancelProtocol() override { return ++protocolCancels, true; }

    void AddProtocol(const std::string& name) {
        auto node = std::make_unique<FakeProtocolNode>();
        node->SetName(name);
        protocols.push_back(std::move(node));
    }

    std::vector<std::unique_ptr<CCellNodeBase>> protocols;
    uint32_t type = 74;
    std::list<std::string> lines;
    int result = 0;
    const platform::Event* setStopWhileListing = nullptr;
    std::string fetchData = "G0 X0\n";
    int fetchResult = 0;
    CCellNodeBase* parent = nullptr;
    std::atomic<int> builds{0}, destroys{0}, listings{0}, fetches{0}, cancels{0}, aborts{0}, closes{0},
        protocolCancels{0};
    std::string lastFolder;
    std::string lastRemoteName;
    uint32_t lastMaxBytes = 0;
};

// Registers a factory of FakeFolderCommand for the scope's life.
class ScopedFakeCommandFactory {
public:
    ScopedFakeCommandFactory() {
        RegisterFakeProtocolNode();
        SetDynamicFolderCommandFactory(&Make);
    }
    // Clears the factory instead of restoring an earlier one, so scopes must not be nested: the
    // inner one's end would leave the outer without a factory.
    ~ScopedFakeCommandFactory() { SetDynamicFolderCommandFactory(nullptr); }
    ScopedFakeCommandFactory(const ScopedFakeCommandFactory&) = delete;
    ScopedFakeCommandFactory& operator=(const ScopedFakeCommandFactory&) = delete;

private:
    static std::unique_ptr<IDynamicFolderCommand> Make() { return std::make_unique<FakeFolderCommand>(); }
};

}  // namespace celltree_test
