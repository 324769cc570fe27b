#pragma once
// What only a command that runs or holds a protocol chain needs: the chain with its locks and
// callback objects, a start that waits for a property sheet, the status text, the run's events
// and the transfer display's bytes. Made on first use: most commands of a large document never
// run, and this is about half a kilobyte. Held in CMadeOnFirstUse (foundation/made_on_first_use.h).
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "celltree/cell_node_base.h"
#include "engine/machine/command_queue.h"
#include "foundation/protocol_callbacks.h"
#include "foundation/transfer_ring_buffer.h"
#include "platform/event.h"

class CProtocolInstance;
class CProtocolNode;

// One protocol of a built chain: the instance (shared with the calls in flight inside it) and
// the node it was built from (a child of the command, not owned).
struct CProtocolLink {
    std::shared_ptr<CProtocolInstance> instance;
    CProtocolNode* node = nullptr;
};

struct CommandLiveState {
    // The ring starts as a loaded command's does: emptied, with the changed flag set.
    CommandLiveState() { ringBuffer.Reset(); }

    // First protocol at the head. Built and destroyed on the command's own thread; other threads
    // (a forced end, a cancel, the run's sides) read it only under chainListLock and hold the
    // instance they take.
    std::list<CProtocolLink> chain;
    std::mutex chainListLock;  // the list itself; never held across a plug-in call
    std::recursive_mutex chainLock;
    std::unique_ptr<CMachineCallback> machineCallback;
    std::unique_ptr<CProtocolHeaderCallback> headerCallback;
    std::vector<std::unique_ptr<CMachineCallback>> retiredCallbacks;
    bool callbacksInstalled = false;

    // A start asked for while a property sheet held the command, with its files, and the queued
    // requests that came meanwhile (their names are searched once the sheet has closed).
    std::mutex deferredStartLock;
    bool deferredStart = false;
    bool deferredWithFiles = false;
    CellFileList deferredFiles;
    std::vector<CCommandNode> deferredRequests;

    // The command tab's status text and the string id it was loaded for.
    std::mutex statusLock;
    int loadedStatusTextId = -1;
    std::string statusText;

    // Events of the run (manual reset): wakes the error-pipe reader; stop request; chain closing.
    platform::Event wakeEvent{platform::EventReset::Manual, false};
    platform::Event stopEvent{platform::EventReset::Manual, false};
    platform::Event closingEvent{platform::EventReset::Manual, false};
    // The newest bytes the command transferred (the command tab's text viewer).
    CTransferRingBuffer ringBuffer;
};
