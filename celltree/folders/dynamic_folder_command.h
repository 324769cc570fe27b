#pragma once
// What a remote dynamic folder asks of its private command: the command (a protocol header of
// the engine) whose protocol chain lists the remote folder and fetches its files. The cell tree
// does not know the engine; the engine registers a factory that makes its command behind this
// interface (at start-up, with its node classes).
//
// The private command belongs to no child list. It is shared (shared_ptr) by the folder that
// made it and the sub-folders opened from it, and goes with the last of them. Listing and
// fetching may run on a folder's task-queue worker; Cancel, AbortRun and CancelProtocol may come
// from any thread; the rest runs on the user-interface thread.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CCellNodeBase;
namespace platform {
class Event;
}

class IDynamicFolderCommand {
public:
    virtual ~IDynamicFolderCommand() = default;

    // Takes the protocol nodes (in chain order) as the command's children.
    virtual void AdoptProtocols(std::vector<std::unique_ptr<CCellNodeBase>> protocols) = 0;
    // The command's protocol nodes in chain order (for the folder's record).
    virtual std::vector<CCellNodeBase*> GetProtocolNodes() const = 0;
    // The first protocol's type (the first word of its signature) and name; 0 and empty when the
    // command has no protocol.
    virtual bool HasProtocols() const = 0;
    virtual uint32_t GetFirstProtocolType() const = 0;
    virtual std::string GetFirstProtocolName() const = 0;
    // The node above the command for its log lines and machine callbacks (null for none).
    virtual void SetParent(CCellNodeBase* parent) = 0;

    virtual bool BuildProtocolChain() = 0;
    virtual void DestroyProtocolChain() = 0;
    // The remote exchanges (one at a time per command): lines of the remote folder appended to
    // lines; a remote file written to localPath (at most maxBytes of it).
    virtual int ReadRemoteDirectory(std::list<std::string>& lines, const std::string& folder,
                                    const platform::Event* stop) = 0;
    virtual int ReadRemoteFile(const std::string& localPath, const std::string& remoteName, const platform::Event* stop,
                               uint32_t maxBytes) = 0;

    // Stop paths: cancel the command's work (no event), abort its run, close or cancel its first
    // protocol.
    virtual void Cancel() = 0;
    virtual void AbortRun() = 0;
    virtual bool CloseProtocol() = 0;
    virtual bool CancelProtocol() = 0;
};

using DynamicFolderCommandFactory = std::unique_ptr<IDynamicFolderCommand> (*)();

// Registers the maker of private commands (the engine does at start-up); null removes it.
void SetDynamicFolderCommandFactory(DynamicFolderCommandFactory factory);
// A new private command; null when none can be made (no factory registered).
std::unique_ptr<IDynamicFolderCommand> CreateDynamicFolderCommand();

// Protocol types a remote folder can list through.
inline constexpr bool IsRemoteFolderProtocolType(uint32_t type) { return type == 74 || type == 93 || type == 97; }
