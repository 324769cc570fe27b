// The command's protocol chain: built from the protocol children and the loaded plug-ins,
// linked, given its callbacks, opened with one re-initialise-and-retry, closed, aborted and
// destroyed; the hand-over records for a hosted protocol; settings reads; the remote-request
// sequences; the close time-outs.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "celltree/cell_node_base.h"
#include "celltree/node_document.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/plugin_call_fence.h"
#include "engine/plugin/protocol_library.h"
#include "engine/run/command_run.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"

namespace {

// The one %s takes the node's DLL path, which BuildProtocolChain may have moved to the current
// Protocols folder just before it shows the box.
constexpr const char* kMissingProtocolText =
    "Warning, ZXP contains a reference to a protocol DLL that is not found in the current installation Protocols "
    "folder or its internal signature is wrong.\nFile with error: \"%s\"\nCheck your current installation and your "
    "ZXP file to fix the problem";

// Chain-record texts hold at most this many characters before their terminating NUL.
constexpr size_t kRecordTextMax = PROTOCOL_NAME_SIZE - 1;
// A name sent with a remote request: at most this many characters and a NUL.
constexpr size_t kRemoteNameMax = PROTOCOL_MESSAGE_DATA_SIZE - 1;

// A call into a plug-in through the instance's helpers that do not catch themselves: whatever
// escapes is traced and counted as the given result.
template <class Call, class Result>
Result Guard(const char* what, const CProtocolNode* node, Result onException, Call&& call) {
    // The call's own result comes back unchanged. onException is used when something was thrown,
    // so each caller picks a value that reads as failure in its own terms: 1 for an open, false
    // for a link, PROTRESULT_EXCEPTION for an initialise or finalise.
    try {
        return call();
    } catch (const PluginCallAbandoned&) {
        // Has to stay ahead of the catch-all: an abandoned call travels on to the caller and must
        // not turn into an ordinary failure result here.
        throw;
    } catch (...) {
        // A link may have no node; the trace then carries an empty name.
        WriteTraceText(what, node != nullptr ? node->GetInfo().Name : std::string());
        return onException;
    }
}

// A null event means the caller offers no way to cancel, so the answer is false.
bool IsCancelled(const platform::Event* cancel) { return cancel != nullptr && cancel->IsSet(); }

// Cuts the text to kRecordTextMax and ends it with a NUL, so out must have room for
// PROTOCOL_NAME_SIZE bytes. A text of 3 characters writes 4 bytes, an empty one writes just the
// NUL.
void CopyRecordText(char* out, const std::string& text) {
    const size_t length = std::min(text.size(), kRecordTextMax);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

// The error_code overload makes a missing or unreadable path answer false where the plain one
// would throw. A folder answers false too.
bool IsExistingFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

bool InList(uint32_t value, std::initializer_list<uint32_t> list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// ---- Build, link, callbacks --------------------------------------------------------------------

bool CProtocolHeaderNode::BuildProtocolChain() {
    // The error pipe is the run's, made at its start and closed at its end: a loaded document
    // holds thousands of commands, and each pipe takes two descriptors. A chain built outside a
    // run gets none (-1) and is handed the run's pipe before it opens.
    const CommandLiveState* made = m_Live.Peek();
    // A chain that already stands is kept: its instances are neither initialised nor linked again,
    // they are just handed the callbacks, which also picks up a changed parent machine. Peek looks
    // without creating the live state, Get creates it.
    if (made != nullptr && !made->chain.empty()) {
        InstallCallbacks();
        return true;
    }

    // One bad protocol clears ok but does not end the walk, so that each one that fails is
    // reported and marked in a single pass. The chain is given up as a whole afterwards.
    bool ok = true;
    // Walking from the tail and pushing to the front leaves the chain in child order. Children A,
    // B, C are visited as C, B, A and give the chain A, B, C, with A as the first protocol and C
    // as the last.
    NodePosition pos = GetTailPosition();
    while (pos) {
        // GetPrev moves pos on before the type test, so skipping a child that is no protocol still
        // advances the walk.
        auto* node = dynamic_cast<CProtocolNode*>(GetPrev(pos));
        if (node == nullptr)
            continue;
        CProtocolInfo& info = node->GetInfo();
        CProtocolFunctionPointers* dll = theProtocolLibrary.FindProtocol(info);
        // The lookup is not repeated after this change of path: dll stays null, and the new path
        // is what the message below names and what the node's info holds from now on.
        if (dll == nullptr && IsExistingFile(info.DllName)) {
            std::string folder;
            theGlobal.GetProtocolsFolder(folder);
            info.DllName = JoinPath(folder, ProtocolFileNameOf(info.DllName));
        }
        if (dll == nullptr) {
            const std::string caption = FormatResourceString(kStrUnableToLocateProtocol, {DisplayName(info.Name)});
            MessageBoxRequest box;
            box.stringId = kStrUnableToLocateProtocol;
            box.caption = caption;
            box.text = FormatPrintf(kMissingProtocolText, {DisplayName(info.DllName)});
            box.type = MB_OK | MB_ICONERROR;
            CurrentUserInterface().ShowMessageBox(box);
            node->SetOverlayState(kOverlayDllMissing);
            LogMessage(caption, 0);
            ok = false;
            continue;
        }

        auto instance = std::make_shared<CProtocolInstance>();
        instance->Bind(&info, dll);
        // Comes before Initialize, so that the instance has the port pair and document version
        // when its plug-in starts. Null tells it that no document data is known yet.
        instance->SetDocumentData(m_HasDocumentData ? m_PortPair.data() : nullptr, m_DocumentVersion);
        // An exception becomes PROTRESULT_EXCEPTION and takes the same failure branch as a refusal
        // by the plug-in.
        const int result = Guard("Exception when Initializing Protocol  %s", node, int{PROTRESULT_EXCEPTION},
                                 [&] { return instance->Initialize(this); });
        if (result != 0) {
            node->SetOverlayState(kOverlayDllMissing);
            const std::string text = FormatResourceString(kStrUnableToOpenProtocol, {DisplayName(info.Name)});
            theGlobal.MessageBoxByText(text, MB_OK);
            LogMessage(text, 0);
            ok = false;
            continue;  // deleted without Finalize
        }
        // The first instance that initialises is what creates the live state; a command without
        // protocols never gets here and stays without one.
        CommandLiveState& live = m_Live.Get();
        // Other threads look up the first and last link under this lock, so the list may change
        // shape only while it is held. The plug-in calls above run outside it.
        std::lock_guard<std::mutex> list(live.chainListLock);
        live.chain.push_front(CProtocolLink{std::move(instance), node});
    }

    // Linking waits until every protocol child has its instance: with one missing, its two
    // neighbours would be joined directly to each other.
    if (ok)
        ok = LinkProtocolChain();
    if (ok) {
        // Without a protocol there is nothing to hand callbacks to: a command without one (most
        // of a large document) gets no live state here.
        if (m_Live.Peek() != nullptr)
            InstallCallbacks();
        return true;
    }
    // Instances that did initialise are finalised first and the callback objects deleted after
    // them, because a plug-in may call those objects until it is finalised. The command is left
    // with an empty chain, so a later build starts afresh.
    DiscardChain();
    ReleaseCallbacks();
    DeleteCallbacks();
    return false;
}

// Empties the chain link by link, each one taken out of the list before it is finalised, so that a
// lookup from another thread no longer finds an instance that is going away. DestroyProtocolChain
// works the other way round and finalises the whole chain in place first.
void CProtocolHeaderNode::DiscardChain() {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr)
        return;
    while (!live->chain.empty()) {
        CProtocolLink link = PopFirstLink();
        // Set after each removal, so that a thread waiting on the event looks at the shortened
        // chain again.
        live->wakeEvent.Set();
        if (link.instance) {
            Guard("Exception when Finalizing Protocol  %s", link.node, int{PROTRESULT_EXCEPTION},
                  [&] { return link.instance->Finalize(); });
            link.instance->ClearHandle();
        }
    }
}

// Hands each instance its successor, from the back of the chain to the front. With A, B, C it
// links B to C and then A to B; the last protocol has no successor. An empty chain or a single
// protocol needs no link and counts as success.
bool CProtocolHeaderNode::LinkProtocolChain() {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr || live->chain.empty())
        return true;
    // Pointers to the elements give access by index. They stay valid because the chain is a
    // std::list and nothing is added or removed during linking.
    std::vector<CProtocolLink*> links;
    for (CProtocolLink& link : live->chain)
        links.push_back(&link);

    bool ok = true;
    int earliestFailed = -1;
    // The index is a signed int on purpose: with one link it starts at -1 and the loop is skipped,
    // where an unsigned size minus 2 would wrap around.
    for (int i = static_cast<int>(links.size()) - 2; i >= 0; --i) {
        CProtocolLink& link = *links[i];
        CProtocolInstance* next = links[i + 1]->instance.get();
        const bool linked = link.instance && Guard("Exception when Linking Protocol  %s", link.node, false,
                                                   [&] { return link.instance->Link(next); });
        if (!linked) {
            // The loop goes on after a failure, so that the log names each protocol that could not
            // be linked.
            LogMessage(FormatResourceString(kStrUnableToLinkProtocol, {link.node ? link.node->GetInfo().Name : ""}), 0);
            ok = false;
            earliestFailed = i;
        }
    }
    if (ok) {
        SetOverlayState(0);
        return true;
    }
    for (int i = static_cast<int>(links.size()) - 2; i > earliestFailed; --i) {
        CProtocolLink& link = *links[i];
        if (link.instance)
            Guard("Exception when Unlinking Protocol  %s", link.node, false, [&] { return link.instance->Unlink(); });
    }
    return false;
}

// Makes the callback objects that are still needed and hands them to every instance, last protocol
// first. It may be called again at any time: objects that still fit are reused, and each open
// calls it because a restarted instance knows no callbacks.
void CProtocolHeaderNode::InstallCallbacks() {
    // An object is written once, before any protocol sees it: protocol threads read it unlocked.
    CommandLiveState& live = m_Live.Get();
    CCellNodeBase* parent = GetParent();
    if (auto* machine = dynamic_cast<CMachineNode*>(parent)) {
        // The machine callback is tied to one machine. When the command has moved under another
        // one, a new object is needed, since the existing one may not be changed while protocol
        // threads read it.
        if (!live.machineCallback || live.machineCallback->GetContext() != machine) {
            auto callback = std::make_unique<CMachineCallback>();
            callback->SetCallback(&MachineCallbackProc, machine);
            // The old object is set aside before the assignment, which would otherwise delete it
            // while a protocol may still hold its address.
            RetireCallbacks();
            live.machineCallback = std::move(callback);
        }
    }
    // Its context is this command, which never changes, so one object serves until DeleteCallbacks
    // or OrphanCallbacks takes it.
    if (!live.headerCallback) {
        live.headerCallback = std::make_unique<CProtocolHeaderCallback>();
        live.headerCallback->SetCallback(&ProtocolHeaderCallbackProc, this);
    }

    for (auto it = live.chain.rbegin(); it != live.chain.rend(); ++it) {
        CProtocolInstance* instance = it->instance.get();
        if (instance == nullptr)
            continue;
        if (live.machineCallback)
            Guard("Exception when Setting Callback in Protocol  %s", it->node, false,
                  [&] { return instance->SetMachineCallback(live.machineCallback->AsPluginObject()); });
        Guard("Exception when Setting Callback in Protocol  %s", it->node, false,
              [&] { return instance->SetProtocolHeaderCallback(live.headerCallback->AsPluginObject()); });
    }
    live.callbacksInstalled = true;
}

// Clears just the flag; the objects themselves are disposed of by DeleteCallbacks or
// OrphanCallbacks.
void CProtocolHeaderNode::ReleaseCallbacks() {
    // The objects stay (and are handed out again by the next installation): a protocol of the
    // chain that is still running may call them until it is finalised.
    if (CommandLiveState* live = m_Live.Peek())
        live->callbacksInstalled = false;
}

// Moves the machine callback to the retired list and leaves its slot empty. Retired objects live
// until the chain is destroyed.
void CProtocolHeaderNode::RetireCallbacks() {
    CommandLiveState& live = m_Live.Get();
    if (live.machineCallback)
        live.retiredCallbacks.push_back(std::move(live.machineCallback));
}

// Deletes the current and the retired objects at once. Call it when no instance can call them any
// more: after the chain is finalised, or after OrphanCallbacks has moved them out of reach.
void CProtocolHeaderNode::DeleteCallbacks() {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr)
        return;
    live->machineCallback.reset();
    live->headerCallback.reset();
    live->retiredCallbacks.clear();
}

// ---- Open, close, destroy ----------------------------------------------------------------------

CProtocolLink CProtocolHeaderNode::PopFirstLink() {
    // The chain must not be empty, since front() has no element to give then. Both loops that use
    // this test for it first.
    CommandLiveState& live = m_Live.Get();
    std::lock_guard<std::mutex> list(live.chainListLock);
    // Moving the link out hands its share of the instance to the caller, who can then finalise it
    // without holding the list lock.
    CProtocolLink link = std::move(live.chain.front());
    live.chain.pop_front();
    return link;
}

// The readers below never make the live state: a command without it has no chain.
std::size_t CProtocolHeaderNode::GetChainCount() const {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr)
        return 0;
    std::lock_guard<std::mutex> list(live->chainListLock);
    return live->chain.size();
}

// The raw pointer holds nothing: it is good as long as the chain keeps the link. Code on other
// threads takes GetFirstProtocolShared and holds the result for the length of its call.
CProtocolInstance* CProtocolHeaderNode::GetFirstProtocol() { return GetFirstProtocolShared().get(); }

// The returned share keeps the instance alive even when the chain is destroyed meanwhile. Null
// means there is no chain.
std::shared_ptr<CProtocolInstance> CProtocolHeaderNode::GetFirstProtocolShared() {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> list(live->chainListLock);
    return live->chain.empty() ? nullptr : live->chain.front().instance;
}

// A copy of the link, so the instance is held in the same way as by GetFirstProtocolShared. An
// empty link stands for no chain.
CProtocolLink CProtocolHeaderNode::GetLastLinkShared() {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr)
        return {};
    std::lock_guard<std::mutex> list(live->chainListLock);
    return live->chain.empty() ? CProtocolLink{} : live->chain.back();
}

// Points into the list without taking the lock, so it is valid until that link is popped.
CProtocolLink* CProtocolHeaderNode::GetLastLink() {
    CommandLiveState* live = m_Live.Peek();
    return live == nullptr || live->chain.empty() ? nullptr : &live->chain.back();
}

CProtocolInstance* CProtocolHeaderNode::GetLastProtocol() {
    CProtocolLink* link = GetLastLink();
    return link != nullptr ? link->instance.get() : nullptr;
}

// Opens the chain through its first protocol; the others get no open from here. An empty chain and
// an exception both give 1.
int CProtocolHeaderNode::OpenFirstProtocol() {
    CProtocolInstance* first = GetFirstProtocol();
    if (first == nullptr)
        return 1;
    // A hosted first protocol closed in discard mode was finalised with its close: it starts
    // again as a new instance, which needs its link and the callbacks like any new one.
    if (first->GetHandle() == nullptr)
        ReinitializeFirstProtocol();
    // Done before each open, because a close with finalise clears the installed flag and a
    // restarted instance has no callbacks.
    InstallCallbacks();
    return Guard("Exception when Opening Protocol  %s", m_Live.Get().chain.front().node, 1,
                 [&] { return first->Open(); });
}

// Starts the same instance object again in place, so its position in the chain and the pointers to
// it stay as they are. The chain must not be empty. Callbacks are left to the open that follows.
void CProtocolHeaderNode::ReinitializeFirstProtocol() {
    CommandLiveState& live = m_Live.Get();
    CProtocolInstance* first = GetFirstProtocol();
    Guard("Exception when Initializing Protocol  %s", live.chain.front().node, int{PROTRESULT_EXCEPTION},
          [&] { return first->Initialize(this); });
    // The new instance of the first protocol has not met its successor yet.
    if (live.chain.size() > 1) {
        CProtocolInstance* next = std::next(live.chain.begin())->instance.get();
        if (next != nullptr)
            Guard("Exception when Linking Protocol  %s", live.chain.front().node, false,
                  [&] { return first->Link(next); });
    }
}

// Makes at most two attempts. If the first open answers PROTRESULT_NOT_READY or
// PROTRESULT_OPEN_RETRY, the first protocol is closed, finalised, initialised and opened again.
// Whatever the second open answers is final, even if it is the same code. Any other first result
// is returned at once.
int CProtocolHeaderNode::OpenProtocolChain(const platform::Event* stop) {
    const int result = OpenFirstProtocol();
    CProtocolInstance* first = GetFirstProtocol();
    if ((result != PROTRESULT_NOT_READY && result != PROTRESULT_OPEN_RETRY) || first == nullptr)
        return result;
    // A cancel during the open ends the attempts: the user's cancel is kept, and no new instance
    // is made and opened for a run that is stopped.
    if (stop != nullptr && stop->IsSet())
        return result;
    CloseAndFinalizeFirstProtocol();
    ReinitializeFirstProtocol();
    return OpenFirstProtocol();
}

// Closes before it finalises and leaves the instance in the chain, ready for
// ReinitializeFirstProtocol. Returns false when there is no chain.
bool CProtocolHeaderNode::CloseAndFinalizeFirstProtocol() {
    CProtocolInstance* first = GetFirstProtocol();
    if (first == nullptr)
        return false;
    first->Close();
    first->Finalize();
    ReleaseCallbacks();
    return true;
}

// The full end for a chain that no run has wound down: calls are cancelled and the port is closed
// before the instances are finalised.
void CProtocolHeaderNode::WindDownProtocolChain() {
    if (m_Live.Peek() != nullptr) {
        CancelProtocol();
        ClosePort();
    }
    DestroyProtocolChain();
}

void CProtocolHeaderNode::DestroyProtocolChain() {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr)
        return;  // never built
    // The flag goes down before the first instance is finalised; the objects stay usable until the
    // last one is done.
    ReleaseCallbacks();
    bool callsInFlight = false;
    // First pass: every instance is finalised while the whole chain still stands, so none is
    // released while another is still finishing. The second pass then empties the list.
    for (CProtocolLink& link : live->chain) {
        if (link.instance)
            Guard("Exception when Finalizing Protocol  %s", link.node, int{PROTRESULT_EXCEPTION},
                  [&] { return link.instance->Finalize(); });
    }
    while (!live->chain.empty()) {
        CProtocolLink link = PopFirstLink();
        if (!link.instance)
            continue;
        // An abandoned call still inside keeps the instance; it is finalised when the call returns.
        if (link.instance->IsFinalizeDeferred() || link.instance->GetCallsInFlight() > 0)
            callsInFlight = true;
        else
            link.instance->ClearHandle();
    }
    if (callsInFlight) {
        WriteTraceText("Command %s: a protocol call is still inside a plug-in; its instance is kept until it returns",
                       GetName());
        // Has to come before DeleteCallbacks: it moves the callback objects out of the command, so
        // that the deletion finds nothing a plug-in may still call.
        OrphanCallbacks();
    }
    // Every protocol is finalised: nothing calls the callback objects any more.
    DeleteCallbacks();
    live->callbacksInstalled = false;
}

namespace {
// Callback objects handed to plug-in instances that outlived their command.
std::mutex g_OrphanedCallbacksLock;
// Made on first use and kept on the heap, so that the list is not torn down with other static
// objects at program exit.
std::vector<std::shared_ptr<void>>& OrphanedCallbacks() {
    static auto* list = new std::vector<std::shared_ptr<void>>();  // never freed: plug-ins may hold them
    return *list;
}
}  // namespace

void CProtocolHeaderNode::OrphanCallbacks() {
    // The list is shared by all commands, which may be destroyed on different threads.
    std::lock_guard<std::mutex> lock(g_OrphanedCallbacksLock);
    auto keep = [](auto callback) {
        if (!callback)
            return;
        callback->SetCallback(nullptr, nullptr);  // a call through it answers 87
        // A shared_ptr<void> made from the typed pointer remembers how to delete the real type, so
        // both callback classes fit in one list.
        OrphanedCallbacks().push_back(std::shared_ptr<void>(std::move(callback)));
    };
    CommandLiveState& live = m_Live.Get();
    keep(std::move(live.machineCallback));
    keep(std::move(live.headerCallback));
    for (auto& retired : live.retiredCallbacks)
        keep(std::move(retired));
    live.retiredCallbacks.clear();
}

// Ends a run from outside in a fixed order: the events are set first so that waiting threads see
// the end, then the protocol's calls are cancelled, then the sides are stopped, and only then are
// the first protocol, the port and the run itself closed.
void CProtocolHeaderNode::AbortRun() {
    CommandLiveState& live = m_Live.Get();
    live.closingEvent.Set();
    live.stopEvent.Set();
    CancelProtocol();
    // Close comes once both sides are done: they end their conversations (a cancelled file, the
    // side's last message) first, or are given up (the close then waits for their calls).
    m_Run->StopTransferSides();
    CloseFirstProtocol();
    ClosePort();
    TerminateRun();
}

// These are called by threads other than the command's own: the instance is held for the call.
int CProtocolHeaderNode::SendRead(ProtocolMessage* msg) {
    const std::shared_ptr<CProtocolInstance> first = GetFirstProtocolShared();
    return first != nullptr ? first->Read(msg) : 1;
}

int CProtocolHeaderNode::SendWrite(ProtocolMessage* msg) {
    const std::shared_ptr<CProtocolInstance> first = GetFirstProtocolShared();
    return first != nullptr ? first->Write(msg) : 1;
}

int CProtocolHeaderNode::CancelProtocol() {
    const std::shared_ptr<CProtocolInstance> first = GetFirstProtocolShared();
    return first != nullptr ? first->Cancel() : 1;
}

// Without a chain the installed flag is still cleared, so the state is the same as after a close.
int CProtocolHeaderNode::CloseFirstProtocol() {
    const std::shared_ptr<CProtocolInstance> first = GetFirstProtocolShared();
    if (first == nullptr) {
        ReleaseCallbacks();
        return 1;
    }
    return first->Close();
}

// The last protocol in the chain gets the port close. The result is 0 once it was told, and 1
// without a chain or after an exception.
int CProtocolHeaderNode::ClosePort() {
    const CProtocolLink last = GetLastLinkShared();
    if (!last.instance)
        return 1;
    // Told is closed: what the protocol answers changes nothing for the program.
    return Guard("Exception when Closing Port in Protocol  %s", last.node, 1, [&] {
        last.instance->ClosePort();
        return 0;
    });
}

// ---- Hosted hand-over --------------------------------------------------------------------------

CProtocolLink* CProtocolHeaderNode::FindHostedLink() {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr)
        return nullptr;
    for (CProtocolLink& link : live->chain) {
        // The first link from the front that has an owner and runs out of process is taken.
        if (link.instance && link.instance->GetOwner() != nullptr && link.instance->IsOutOfProcess())
            return &link;
    }
    return nullptr;
}

CProtocolInstance* CProtocolHeaderNode::FindHostedInstance() {
    CProtocolLink* link = FindHostedLink();
    return link != nullptr ? link->instance.get() : nullptr;
}

int CProtocolHeaderNode::BuildChainRecords(CProtocolInstance* /*instance*/, CProtocolInstance* hosted,
                                           ProtocolChainRecord* out, int capacity) {
    if (out == nullptr || capacity <= 0)
        return 0;
    // Finds the child node behind the hosted instance. If hosted is null or not in the chain this
    // stays null, and the walk below ends at the head child or at the capacity.
    const CProtocolNode* hostedNode = nullptr;
    if (const CommandLiveState* live = m_Live.Peek()) {
        for (const CProtocolLink& link : live->chain) {
            if (hosted != nullptr && link.instance.get() == hosted)
                hostedNode = link.node;
        }
    }
    int count = 0;
    // Records run from the last protocol towards the first and end with the hosted one. With
    // children A, B, C and B hosted, out holds C, B and the result is 2.
    NodePosition pos = GetTailPosition();
    while (pos && count < capacity) {
        const auto* node = dynamic_cast<const CProtocolNode*>(GetPrev(pos));
        if (node == nullptr)
            continue;
        const CProtocolInfo& info = node->GetInfo();
        ProtocolChainRecord& record = out[count++];
        // Clears the whole record, so that the unused ends of the settings and text fields are
        // zero and carry no leftover memory.
        std::memset(&record, 0, sizeof record);
        info.WriteIdentityWords(record);
        // The smaller of the stated length and the bytes really held, so the copy never reads past
        // the settings buffer.
        size_t length = std::min<size_t>(info.SettingsLength, info.Settings.size());
        if (length > PROTOCOL_SETTINGS_MAX) {
            WriteTraceTextInt("Settings of protocol %s cut to %d bytes in its chain record", info.Name,
                              PROTOCOL_SETTINGS_MAX);
            length = PROTOCOL_SETTINGS_MAX;
        }
        // States the length after both limits, so that it matches the bytes copied below.
        record.SettingsLength = static_cast<uint32_t>(length);
        if (length != 0)
            std::memcpy(record.Settings, info.Settings.data(), length);
        CopyRecordText(record.Name, info.Name);
        CopyRecordText(record.DllPath, CProtocolNode::RerootDllPath(info.DllName));
        // The document's current port range is preferred; the pair kept by SetDocumentData stands
        // in when the node belongs to no document.
        if (const INodeDocument* document = node->GetDocument()) {
            record.FirstPassiveFTPPort = document->GetFirstPassiveFTPPort();
            record.LastPassiveFTPPort = document->GetLastPassiveFTPPort();
        } else {
            record.FirstPassiveFTPPort = m_PortPair[0];
            record.LastPassiveFTPPort = m_PortPair[1];
        }
        record.DocumentVersion = m_DocumentVersion;
        // Tested after the record is filled, so the hosted protocol's own record is part of the
        // result.
        if (node == hostedNode)
            break;
    }
    return count;
}

// Lists the instances last protocol first, the same direction as BuildChainRecords, but does not
// stop at the hosted one. The pointers are not held and are good only while the chain stands.
int CProtocolHeaderNode::GetChainInstances(CProtocolInstance** out, int capacity) {
    CommandLiveState* live = m_Live.Peek();
    if (out == nullptr || live == nullptr)
        return 0;
    int count = 0;
    for (auto it = live->chain.rbegin(); it != live->chain.rend() && count < capacity; ++it)
        out[count++] = it->instance.get();
    return count;
}

// A null node never matches, not even a link without a node.
CProtocolLink* CProtocolHeaderNode::FindLink(const CProtocolNode* node) {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr)
        return nullptr;
    for (CProtocolLink& link : live->chain) {
        if (node != nullptr && link.node == node)
            return &link;
    }
    return nullptr;
}

// ---- Settings reads and error handles ----------------------------------------------------------

void CProtocolHeaderNode::ReadProtocolNodeSettings(CProtocolNode* node, int mode) {
    CProtocolLink* link = FindLink(node);
    if (link == nullptr || !link->instance)
        return;
    // The instance is told which command it belongs to before its settings are fetched.
    SetParentNodeData(link->instance.get(), GUID);
    Guard("Exception when reading the settings of Protocol  %s", link->node, int{PROTRESULT_EXCEPTION},
          [&] { return link->instance->FetchSettings(mode); });
    m_Live.Get().wakeEvent.Set();
}

void CProtocolHeaderNode::ReadProtocolSettings(int mode) {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr)
        return;
    for (CProtocolLink& link : live->chain) {
        if (!link.instance)
            continue;
        SetParentNodeData(link.instance.get(), GUID);
        Guard("Exception when reading the settings of Protocol  %s", link.node, int{PROTRESULT_EXCEPTION},
              [&] { return link.instance->FetchSettings(mode); });
        live->wakeEvent.Set();
    }
}

// Gives each instance, last protocol first, the write end of the run's error pipe, or
// PROTOCOL_NO_ERROR_HANDLE when the error log setting is off.
void CProtocolHeaderNode::SendErrorHandleToChain() {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr)
        return;
    const int handle = theGlobal.GetErrorLog() ? GetErrorPipeWriteHandle() : PROTOCOL_NO_ERROR_HANDLE;
    for (auto it = live->chain.rbegin(); it != live->chain.rend(); ++it) {
        if (it->instance)
            Guard("Exception when Setting Error Handle in Protocol  %s", it->node, false,
                  [&] { return it->instance->SetErrorHandle(handle); });
    }
}

// The chain can outlive the run, but the run's pipe does not: without this the instances would
// keep a descriptor that is closed and may be reused.
void CProtocolHeaderNode::WithdrawErrorHandleFromChain() {
    CommandLiveState* live = m_Live.Peek();
    if (live == nullptr)
        return;
    for (auto it = live->chain.rbegin(); it != live->chain.rend(); ++it) {
        if (it->instance)
            Guard("Exception when Setting Error Handle in Protocol  %s", it->node, false,
                  [&] { return it->instance->SetErrorHandle(PROTOCOL_NO_ERROR_HANDLE); });
    }
}

// ---- Remote-request sequences ------------------------------------------------------------------

int CProtocolHeaderNode::OpenRemoteTransfer(ProtocolMessage* msg, int code, const platform::Event* cancel,
                                            const std::string& name) {
    // Opens the chain, goes through a fixed opening exchange and sends the request itself as a
    // read with the given code. A failure or cancel after the open returns without closing
    // anything; that is left to the caller.
    if (msg == nullptr)
        return PROTRESULT_INVALID_PARAMETER;
    InitMessage(msg, PROTMSG_IOCTL_NONE);
    int result = OpenProtocolChain(cancel);
    // A cancel outranks the result of the open, so the caller sees PROTRESULT_CANCELLED even if
    // the open failed because of it.
    if (result != 0 || IsCancelled(cancel))
        return IsCancelled(cancel) ? PROTRESULT_CANCELLED : result;

    msg->Code = PROTMSG_READNEEDED;
    result = SendRead(msg);
    const struct {
        int code;
        bool write;
    } steps[] = {{PROTMSG_WRITENEEDED, true}, {PROTMSG_WRITESTART, true}, {PROTMSG_READSTART, false}};
    // The order is part of the exchange: read needed, write needed, write start, read start. The
    // first non-zero result or a cancel ends it, and the request is then not sent.
    for (const auto& step : steps) {
        if (result != 0 || IsCancelled(cancel))
            break;
        msg->Code = step.code;
        result = step.write ? SendWrite(msg) : SendRead(msg);
    }
    if (result == 0 && !IsCancelled(cancel)) {
        msg->Code = code;
        // An empty name leaves the message data as it is. For "a.txt", DataLength becomes 5 and
        // the NUL sits at Data[5], not counted.
        if (!name.empty()) {
            const size_t length = std::min(name.size(), kRemoteNameMax);
            std::memcpy(msg->Data, name.data(), length);
            msg->Data[length] = '\0';
            msg->DataLength = static_cast<int32_t>(length);
        }
        result = SendRead(msg);
    }
    // Asked once more, because the cancel may have come during the last read.
    if (IsCancelled(cancel))
        result = PROTRESULT_CANCELLED;
    return result;
}

int CProtocolHeaderNode::CloseRemoteTransfer(const platform::Event* cancel) {
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_READDONE);
    int result = SendRead(&msg);
    // The write side is told it is done only if the read side accepted its own message.
    if (result == 0 && !IsCancelled(cancel)) {
        msg.Code = PROTMSG_WRITEDONE;
        result = SendWrite(&msg);
    }
    // A cancel returns before the two closes. A failed message does not: the closes still run, and
    // its code is what the caller gets.
    if (IsCancelled(cancel))
        return PROTRESULT_CANCELLED;
    CloseFirstProtocol();
    ClosePort();
    return result;
}

// ---- Close time-outs ---------------------------------------------------------------------------

std::array<uint32_t, kCloseTimeoutCount> ComputeCloseTimeoutsFor(const std::vector<uint32_t>& objectTypes) {
    // Each object type can only raise a time-out, so neither order nor duplicates matter. With a
    // socket value of 10 and no types the result is {10, 10, 30}. With type 5 and a COM port value
    // of 30, first and second become 30, third stays 20, and the result is {30, 30, 50}.
    const uint32_t socket = GetSocketCloseTimeout();
    uint32_t first = socket;
    uint32_t second = socket;
    uint32_t third = socket * 2;
    for (const uint32_t type : objectTypes) {
        if (InList(type, {5, 13, 68, 218, 219})) {
            const uint32_t com = GetComPortCloseTimeout();
            first = std::max(first, com);
            second = std::max(second, com);
        } else if (InList(type, {8,   221, 226, 227, 233, 234, 235, 236, 237, 238, 239, 240,
                                 244, 245, 246, 248, 249, 250, 251, 252, 253, 255, 257})) {
            third = std::max(third, GetDatabaseCloseTimeout());
        } else if (InList(type, {93, 217, 229})) {
            third = std::max(third, GetServerCloseTimeout());
        }
    }
    // The last time-out contains the first one, added after the loop so that it uses the final
    // value of first.
    return {first, second, third + first};
}

// Takes the object type of each protocol in the chain. Without a chain the list is empty and the
// socket value alone decides. The values are atomics stored one by one, so a reader may see a mix
// of old and new ones.
void CProtocolHeaderNode::ComputeCloseTimeouts() {
    std::vector<uint32_t> types;
    if (const CommandLiveState* live = m_Live.Peek()) {
        for (const CProtocolLink& link : live->chain) {
            if (link.node != nullptr)
                types.push_back(link.node->GetInfo().Signature[0]);
        }
    }
    const auto timeouts = ComputeCloseTimeoutsFor(types);
    for (int i = 0; i < kCloseTimeoutCount; ++i)
        m_CloseTimeout[i].store(timeouts[i]);
}
