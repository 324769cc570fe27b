/*
 * Drives one protocol plug-in through its entry table, from binding and initialising through open,
 * transfer and close to finalising. Calls into the plug-in run through InHandleCall, which steps
 * outside the thread's fence, counts the call and takes the handle under m_CallLock. With those
 * counts, a close or finalize that arrives while another call is still inside is left to the last
 * call that returns, in EndCall. Bind must come first; Open initialises by itself when an owner is
 * known but no handle is there. Control messages carry links, callbacks and settings, and the
 * settings travel between the plug-in and the bound node.
 */
#include "engine/plugin/protocol_instance.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/plugin/plugin_call_fence.h"
#include "foundation/registry_settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "platform/result_codes.h"

namespace {

constexpr int kMaxChain = PROTOCOL_MAX_CHAIN_RECORDS;

// The number tells what is missing: 0 is the whole function table, and n + 1 is the entry with
// index n, so a FirstMissing of 2 shows "Null 3".
void ShowNullPointer(int gap) {
    MessageBoxRequest request;
    request.text = "Null " + std::to_string(gap);
    request.caption = "Null Pointer";
    request.type = MB_OK;
    CurrentUserInterface().ShowMessageBox(request);
}

void PrepareCode(ProtocolMessage& msg, int code) { InitMessage(&msg, code); }

// What InHandleCall answers for a call it did not make (never a result of a plug-in: negative).
constexpr int kRefusedCall = -0x7E57;

}  // namespace

CProtocolInstance::CProtocolInstance() = default;
CProtocolInstance::~CProtocolInstance() = default;

std::string CProtocolInstance::DllPath() const { return m_DllPath; }

namespace {
// Raised before an instance counts its call and lowered as the last step of EndCall, so a deferred
// close or finalize is still included while it runs.
std::atomic<int> g_CallsInFlight{0};
}  // namespace

int CProtocolInstance::CallsInFlightInProcess() { return g_CallsInFlight.load(); }

// Counts the call and reads the handle under one lock, so Finalize cannot slip in between. The
// count in m_CallsInFlight is raised even for a refused call, so each begin needs an EndCall. A
// transfer is refused once Close has set m_Closed; an open is refused while an open, read or write
// is still inside, and otherwise clears the closed state.
ProtocolHandle CProtocolInstance::BeginHandleCall(CallKind kind, bool& refused) {
    g_CallsInFlight.fetch_add(1);
    std::lock_guard<std::mutex> lock(m_CallLock);
    ++m_CallsInFlight;
    refused = false;
    if (kind == CallKind::Transfer) {
        refused = m_Closed;
    } else if (kind == CallKind::Open) {
        // A call given up by an earlier run is still inside: the instance stays with it.
        refused = m_TransferCalls > 0;
        if (!refused) {
            m_Closed = false;
            m_CloseDeferred = false;
        }
    }
    // The order of the tests matters: the count rises only for an accepted call that is not a
    // control call. The start time is set only when the count leaves 0, so with a read entered at
    // second 0 and a write at second 5, the time still runs from second 0 after the read has
    // returned.
    if (!refused && kind != CallKind::Control && m_TransferCalls++ == 0)
        m_TransferSince = std::chrono::steady_clock::now();
    return m_Handle.load();
}

// Leaves in two steps, each deciding under m_CallLock and acting after releasing it, because
// CloseNow and FinalizeHandle come back through BeginHandleCall, which takes the same
// non-recursive mutex. The deferred close runs before m_CallsInFlight is lowered: the count goes
// from 1 to 2 and back to 1 around it, so the nested EndCall does not reach 0 and finalises
// nothing early.
void CProtocolInstance::EndCall(CallKind kind) {
    bool closeNow = false;
    if (kind != CallKind::Control) {
        std::lock_guard<std::mutex> lock(m_CallLock);
        if (--m_TransferCalls == 0 && m_CloseDeferred) {
            m_CloseDeferred = false;
            closeNow = true;
        }
    }
    if (closeNow) {
        // Still counted in flight: a finalize meanwhile waits for this close.
        WriteTraceText("Protocol %s: closed after its last transfer call returned", DllPath());
        CloseNow();
    }
    // The handle is swapped out in the same locked step that brings the count to 0, so exactly one
    // call gets it. The nested EndCall of FinalizeHandle then finds no deferred handle, which ends
    // the recursion.
    ProtocolHandle deferred = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_CallLock);
        if (--m_CallsInFlight == 0)
            std::swap(deferred, m_DeferredFinalize);
    }
    if (deferred != nullptr) {
        WriteTraceText("Protocol %s: finalised after its last call returned", DllPath());
        FinalizeHandle(deferred);
    }
    g_CallsInFlight.fetch_sub(1);
}

int CProtocolInstance::GetCallsInFlight() const {
    std::lock_guard<std::mutex> lock(m_CallLock);
    return m_CallsInFlight;
}

bool CProtocolInstance::IsFinalizeDeferred() const {
    std::lock_guard<std::mutex> lock(m_CallLock);
    return m_DeferredFinalize != nullptr;
}

bool CProtocolInstance::HasTransferCallInFlight() const {
    std::lock_guard<std::mutex> lock(m_CallLock);
    return m_TransferCalls > 0 || m_CloseDeferred;
}

// Whole seconds, rounded down, since the transfer count last left 0; 2.9 seconds give 2. The
// answer is -1 when no open, read or write is inside, which keeps that case apart from a call in
// its first second.
int64_t CProtocolInstance::SecondsInTransferCall() const {
    std::lock_guard<std::mutex> lock(m_CallLock);
    if (m_TransferCalls == 0)
        return -1;
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_TransferSince).count();
}

// The one way into the plug-in. An empty withoutHandle makes the call even with a null handle, as
// initialising needs; a value is returned in place of the call when there is no handle. EndCall
// runs inside the fenced part, before the fence is entered again, so the counts are balanced even
// when Enter throws PluginCallAbandoned. What the plug-in throws is passed on after the counts are
// lowered.
template <typename Call>
int CProtocolInstance::InHandleCall(std::optional<int> withoutHandle, Call&& call, CallKind kind) {
    // Whoever else lets go of the instance meanwhile, this call keeps it (and its plug-in).
    const std::shared_ptr<CProtocolInstance> self = weak_from_this().lock();
    return CallOutsidePluginFence([&]() -> int {
        // The handle is taken with the count: a finalize either sees this call and waits for it,
        // or has taken the handle away first and the plug-in is not called.
        bool refused = false;
        const ProtocolHandle handle = BeginHandleCall(kind, refused);
        if (refused) {
            // A refused call never raised m_TransferCalls, so passing its kind on here would lower
            // a count that belongs to another call.
            EndCall();
            return kRefusedCall;
        }
        if (handle == nullptr && withoutHandle) {
            EndCall(kind);
            return *withoutHandle;
        }
        int result = PROTRESULT_EXCEPTION;
        try {
            result = call(handle);
        } catch (...) {
            EndCall(kind);
            throw;
        }
        EndCall(kind);
        return result;
    });
}

// Turns what the plug-in throws into a trace line and PROTRESULT_EXCEPTION. The catch-all sits
// inside the fenced part, so a PluginCallAbandoned thrown by the fence on re-entry is raised
// outside it and is not swallowed.
template <typename Call>
int CProtocolInstance::GuardedWithHandle(const char* traceFormat, std::optional<int> withoutHandle, Call&& call,
                                         CallKind kind) {
    return InHandleCall(
        withoutHandle,
        [&](ProtocolHandle handle) -> int {
            try {
                return call(handle);
            } catch (...) {
                WriteTraceText(traceFormat, DllPath());
                return PROTRESULT_EXCEPTION;
            }
        },
        kind);
}

// For calls that bring their own handle, in an init block or as a handle already taken out of
// m_Handle. Exceptions are not caught here, so the caller has to deal with them.
template <typename Call>
int CProtocolInstance::InCall(Call&& call) {
    return InHandleCall(std::nullopt, [&](ProtocolHandle) { return call(); });
}

template <typename Call>
int CProtocolInstance::Guarded(const char* traceFormat, Call&& call) {
    return GuardedWithHandle(traceFormat, std::nullopt, [&](ProtocolHandle) { return call(); });
}

// A snapshot: a later Initialize or Finalize does not change tables already handed out. The entry
// pointers come from m_Entries, which Initialize fills.
ProtocolEntryTable CProtocolInstance::GetEntryTable() const {
    ProtocolEntryTable table{};
    table.Handle = m_Handle.load();
    table.Initialize = m_Entries.Initialize;
    table.Open = m_Entries.Open;
    table.Read = m_Entries.Read;
    table.Write = m_Entries.Write;
    table.Ioctl = m_Entries.Ioctl;
    table.Close = m_Entries.Close;
    table.Cancel = m_Entries.Cancel;
    table.Finalize = m_Entries.Finalize;
    table.OutOfProcess = m_OutOfProcess.load();
    table.Owner = m_Owner;
    return table;
}

bool CProtocolInstance::Bind(CProtocolInfo* node, CProtocolFunctionPointers* dll) {
    m_Node = node;
    m_Dll = dll;
    // Keeps the function table alive for this instance when a shared pointer owns it. Otherwise
    // the hold is empty and the caller must keep the table alive.
    m_DllHold = dll != nullptr ? dll->weak_from_this().lock() : nullptr;
    m_DllPath = node != nullptr ? node->DllName : std::string();
    return true;
}

bool CProtocolInstance::CheckEntryPoints() const {
    if (!m_Dll) {
        ShowNullPointer(0);
        return false;
    }
    int missing = m_Dll->Entries.FirstMissing();
    if (missing >= 0) {
        ShowNullPointer(missing + 1);
        return false;
    }
    return true;
}

// Forgets the handle without finalising it. A call already under way goes on with the handle it
// took at its start.
void CProtocolInstance::ClearHandle() {
    std::lock_guard<std::mutex> lock(m_CallLock);
    m_Handle.store(nullptr);
}

// The plug-in returns its handle in the block, and the handle is stored before the identity and
// settings are sent, because both go through Ioctl, which reads m_Handle. An exception from the
// plug-in leaves this method before anything is stored; when Open made the call, Open turns it
// into PROTRESULT_EXCEPTION.
int CProtocolInstance::Initialize(IProtocolChainOwner* command) {
    if (!m_Dll)
        return PROTRESULT_INVALID_PARAMETER;
    if (!CheckEntryPoints())
        return PROTRESULT_INVALID_PARAMETER;
    ProtocolInitBlock block{};
    block.Handle = nullptr;
    block.Mode = PROTINIT_STANDARD;
    block.Arg1 = command ? command->GetErrorPipeWriteHandle() : PROTOCOL_NO_ERROR_HANDLE;
    block.Arg2 = nullptr;
    PFN_ProtocolInitialize initialize = m_Dll->Entries.Initialize;
    int result = InCall([&] { return initialize(&block); });
    m_Handle.store(block.Handle);
    m_Owner = command;
    // The block goes in as PROTINIT_STANDARD, so the hosted mode can only be the plug-in's answer.
    if (block.Mode == PROTINIT_HOSTED)
        m_OutOfProcess.store(1);
    m_Entries = m_Dll->Entries;
    if (command)
        SetParentNodeData(this, command->GetIdentityText());
    ApplySettings(SETTINGS_BRACKETED);
    return result;
}

// Prepares the chain, then makes the open call. The preparation initialises this instance if it
// has no handle, passes the error pipe and the chain records to a hosted instance, sends the error
// handle, and applies the stored settings of the chain's instances again. A hosted instance
// without a handle ends it with PROTRESULT_NOT_READY.
int CProtocolInstance::Open() {
    if (!CheckEntryPoints())
        return PROTRESULT_INVALID_PARAMETER;
    // The preparation talks to the owner and to other instances; only the open itself is this
    // instance's call.
    try {
        if (IProtocolChainOwner* owner = m_Owner) {
            if (!m_Handle.load())
                Initialize(owner);
            if (CProtocolInstance* hosted = owner->FindHostedInstance()) {
                ProtocolHandle hostedHandle = hosted->GetHandle();
                if (!hostedHandle)
                    return PROTRESULT_NOT_READY;
                ProtocolInitBlock block{};
                block.Handle = hostedHandle;
                block.Mode = PROTINIT_ERRORPIPE;
                block.Arg1 = owner->GetErrorPipeWriteHandle();
                PFN_ProtocolInitialize initialize = hosted->m_Entries.Initialize;
                hosted->InCall([&] { return initialize(&block); });
                // When the memory cannot be had, only the chain records are left out and the open
                // goes on.
                std::unique_ptr<ProtocolChainRecord[]> records(new (std::nothrow) ProtocolChainRecord[kMaxChain]);
                if (records) {
                    std::memset(records.get(), 0, sizeof(ProtocolChainRecord) * kMaxChain);
                    int count = owner->BuildChainRecords(this, hosted, records.get(), kMaxChain);
                    if (count > 0) {
                        ProtocolInitBlock chain{};
                        chain.Handle = hosted->GetHandle();
                        chain.Mode = PROTINIT_CHAINRECORDS;
                        chain.Arg1 = count;
                        chain.Arg2 = records.get();
                        hosted->InCall([&] { return initialize(&chain); });
                    }
                }
            }
            SetErrorHandle(owner->GetErrorPipeWriteHandle());
            CProtocolInstance* instances[kMaxChain] = {};
            // The owner's count is capped at the array size, so a larger answer cannot lead the
            // loop past its end.
            int count = std::min(owner->GetChainInstances(instances, kMaxChain), kMaxChain);
            for (int i = 0; i < count; ++i)
                if (instances[i])
                    instances[i]->ApplySettings(SETTINGS_PLAIN);
            SetParentNodeData(this, owner->GetIdentityText());
        }
    } catch (const PluginCallAbandoned&) {
        // Must stand before the catch-all, which would otherwise turn the abandonment into a
        // result and let the thread go on using shared state.
        throw;
    } catch (...) {
        WriteTraceText("Exception when Opening Protocol  %s", DllPath());
        return PROTRESULT_EXCEPTION;
    }
    const int result = GuardedWithHandle(
        "Exception when Opening Protocol  %s", std::nullopt,
        [&](ProtocolHandle handle) { return m_Dll->Entries.Open(handle); }, CallKind::Open);
    // The internal refusal code stops here; the caller sees kErrorBusy.
    if (result != kRefusedCall)
        return result;
    WriteTraceText("Protocol %s: not opened while a call of an earlier run is still inside it", DllPath());
    return static_cast<int>(platform::kErrorBusy);
}

// Shared by Read and Write. After a close the result is PROTRESULT_SUCCESS although the plug-in
// was not called, so a caller must look at the message code for PROTMSG_CANCEL and not only at the
// result.
int CProtocolInstance::TransferCall(const char* traceFormat, ProtocolMessage* msg, PFN_ProtocolRead entry) {
    const int result = GuardedWithHandle(
        traceFormat, std::nullopt, [&](ProtocolHandle handle) { return entry(handle, msg); }, CallKind::Transfer);
    if (result != kRefusedCall)
        return result;
    // Closed: the side hears a cancel, the plug-in nothing.
    if (msg != nullptr) {
        msg->Code = PROTMSG_CANCEL;
        msg->DataLength = 0;
    }
    return PROTRESULT_SUCCESS;
}

int CProtocolInstance::Read(ProtocolMessage* msg) {
    if (!CheckEntryPoints())
        return PROTRESULT_INVALID_PARAMETER;
    return TransferCall("Exception when Reading in Protocol  %s", msg, m_Dll->Entries.Read);
}

int CProtocolInstance::Write(ProtocolMessage* msg) {
    if (!CheckEntryPoints())
        return PROTRESULT_INVALID_PARAMETER;
    return TransferCall("Exception when Writing in Protocol  %s", msg, m_Dll->Entries.Write);
}

int CProtocolInstance::Ioctl(ProtocolMessage* msg) {
    if (!CheckEntryPoints())
        return PROTRESULT_INVALID_PARAMETER;
    return GuardedWithHandle("Exception with IOCTL in Protocol  %s", std::nullopt,
                             [&](ProtocolHandle handle) { return m_Dll->Entries.Ioctl(handle, msg); });
}

int CProtocolInstance::Cancel() {
    if (!CheckEntryPoints())
        return PROTRESULT_INVALID_PARAMETER;
    // Nothing to cancel once the handle is finalised (or being finalised).
    return GuardedWithHandle("Exception when Cancelling in Protocol  %s", 0,
                             [&](ProtocolHandle handle) { return m_Dll->Entries.Cancel(handle); });
}

// Sets m_Closed under the lock that BeginHandleCall uses, so a read either was counted before and
// defers the close, or comes later and is refused. With one read inside, the count is 1: Close
// marks the close as deferred and reports success, and the read's EndCall brings the count to 0
// and closes. Success therefore does not mean that the plug-in is closed already.
int CProtocolInstance::Close() {
    if (!CheckEntryPoints())
        return PROTRESULT_INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> lock(m_CallLock);
        m_Closed = true;
        if (m_TransferCalls > 0) {
            // The last open, read or write to return closes: never beside one of them.
            m_CloseDeferred = true;
            WriteTraceText("Protocol %s: close deferred while a transfer call is inside the plug-in", DllPath());
            return PROTRESULT_SUCCESS;
        }
    }
    return CloseNow();
}

// Returns 0 without calling the plug-in when the handle is gone.
int CProtocolInstance::CloseNow() {
    bool threw = false;
    bool called = false;
    const int result = InHandleCall(0, [&](ProtocolHandle handle) -> int {
        called = true;
        try {
            return m_Dll->Entries.Close(handle);
        } catch (...) {
            threw = true;
            WriteTraceText("Exception when Closing in Protocol  %s", DllPath());
            return PROTRESULT_EXCEPTION;
        }
    });
    // Finalising after the close makes the next Open initialise anew. When EndCall runs this
    // close, the outer call is still counted, so Finalize sees a count of 1 and defers; that outer
    // EndCall then lowers it to 0 and finalises.
    if (called && !threw && IsOutOfProcess() && IsProtocolProcessDiscardMode())
        Finalize();
    return result;
}

// Returns 0 both when there is no handle and when the work is left to the last call inside, so 0
// does not prove that the plug-in has finalised.
int CProtocolInstance::Finalize() {
    if (!CheckEntryPoints())
        return PROTRESULT_INVALID_PARAMETER;
    ProtocolHandle handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_CallLock);
        handle = m_Handle.load();
        if (!handle)
            return 0;
        // The handle is unpublished before the plug-in frees it: a call that starts from now on
        // finds no handle.
        m_Handle.store(nullptr);
        if (m_CallsInFlight > 0) {
            // A call is still inside the plug-in with this handle: the last call to leave finalises it.
            m_DeferredFinalize = handle;
            handle = nullptr;
        }
    }
    if (handle == nullptr) {
        WriteTraceText("Protocol %s: finalize deferred while a call is inside the plug-in", DllPath());
        return 0;
    }
    return FinalizeHandle(handle);
}

// Takes the handle as an argument because m_Handle was already cleared by Finalize. Must be called
// without m_CallLock, which InCall takes.
int CProtocolInstance::FinalizeHandle(ProtocolHandle handle) {
    bool threw = false;
    const int result = InCall([&]() -> int {
        try {
            return m_Dll->Entries.Finalize(handle);
        } catch (...) {
            threw = true;
            WriteTraceText("Exception when Finalizing in Protocol  %s", DllPath());
            return PROTRESULT_EXCEPTION;
        }
    });
    if (threw) {
        // The plug-in did not take the handle: it stays, for a later finalize.
        std::lock_guard<std::mutex> lock(m_CallLock);
        // The handle goes back only if m_Handle is still null; a new one stored by an Initialize
        // in the meantime is kept.
        ProtocolHandle none = nullptr;
        m_Handle.compare_exchange_strong(none, handle);
    }
    return result;
}

// Unlike Ioctl, it neither checks the entry points nor catches exceptions: callers check first,
// and what the plug-in throws reaches them.
int CProtocolInstance::SendControl(ProtocolMessage& msg) {
    return InHandleCall(std::nullopt, [&](ProtocolHandle handle) { return m_Dll->Entries.Ioctl(handle, &msg); });
}

// The table is copied into the message by value, so next should be initialised before linking;
// otherwise the copy carries a null handle.
bool CProtocolInstance::Link(CProtocolInstance* next) {
    if (!next || !CheckEntryPoints() || !next->CheckEntryPoints())
        return false;
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_IOCTL_LINKPROT);
    ProtocolEntryTable table = next->GetEntryTable();
    msg.BufferSize = sizeof table;
    std::memcpy(msg.Data, &table, sizeof table);
    msg.DataLength = sizeof table;
    return SendControl(msg) == 0;
}

bool CProtocolInstance::Unlink() {
    if (!CheckEntryPoints())
        return false;
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_IOCTL_UNLINKPROT);
    msg.BufferSize = 0;
    return SendControl(msg) == 0;
}

bool CProtocolInstance::SetErrorHandle(int handle) {
    if (!CheckEntryPoints())
        return false;
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_IOCTL_SETERRORHANDLE);
    msg.BufferSize = 4;
    ProtocolMessageSetInt32(&msg, 0, handle);
    msg.DataLength = 4;
    return SendControl(msg) == 0;
}

bool CProtocolInstance::SetMachineCallback(VexaCallback* callback) {
    return SendCallback(PROTMSG_IOCTL_SETMACHINECALLBACK, callback);
}

bool CProtocolInstance::SetProtocolHeaderCallback(VexaCallback* callback) {
    return SendCallback(PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK, callback);
}

// The message carries only the callback's address, and its length is the size of a pointer, 8
// bytes on a 64-bit platform.
bool CProtocolInstance::SendCallback(int code, VexaCallback* callback) {
    if (!CheckEntryPoints())
        return false;
    ProtocolMessage msg;
    InitMessage(&msg, code);
    msg.BufferSize = sizeof(void*);
    ProtocolMessageSetPointer(&msg, PROTOCOL_POINTER_SLOT0, callback);
    msg.DataLength = sizeof(void*);
    return SendControl(msg) == 0;
}

bool CProtocolInstance::ClosePort() {
    if (!CheckEntryPoints())
        return false;
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_IOCTL_CLOSEPORT);
    msg.BufferSize = 0;
    return SendControl(msg) == 0;
}

bool CProtocolInstance::AddPages(VexaAddPageFunction function, void* context, int mode) {
    // The same test as CheckEntryPoints, but without its message box.
    if (!m_Dll || m_Dll->Entries.FirstMissing() >= 0)
        return false;
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_IOCTL_ADDPAGES);
    msg.BufferSize = 0;
    msg.Param = mode;
    ProtocolMessageSetPointer(&msg, PROTOCOL_POINTER_SLOT0, reinterpret_cast<void*>(function));
    ProtocolMessageSetPointer(&msg, PROTOCOL_POINTER_SLOT1, context);
    return SendControl(msg) == 0;
}

// Asks the plug-in for its settings size first and sends the bytes only if that is not 0; a size
// of 0 counts as success. Without a node or stored settings nothing is sent, not even the
// brackets. In bracketed mode the end message follows a failure too, so each begin has its end.
int CProtocolInstance::ApplySettings(int mode) {
    if (!m_Node || m_Node->SettingsLength == 0)
        return 0;
    ProtocolMessage msg;
    if (mode == SETTINGS_BRACKETED) {
        PrepareCode(msg, PROTMSG_IOCTL_BEGINSETTINGS);
        Ioctl(&msg);
    }
    InitMessage(&msg, PROTMSG_IOCTL_BYTEBUFSIZE);
    int result = Ioctl(&msg);
    if (result == 0) {
        uint32_t reported = static_cast<uint32_t>(ProtocolMessageGetInt32(&msg, 0));
        // Guards the copy below on both sides. A SettingsLength of 100 over 60 stored bytes would
        // read 40 bytes past the vector, and one above PROTOCOL_SETTINGS_MAX is not copied into
        // the message either.
        if (m_Node->SettingsLength > PROTOCOL_SETTINGS_MAX || m_Node->Settings.size() < m_Node->SettingsLength) {
            result = PROTRESULT_INVALID_PARAMETER;
        } else if (reported != 0) {
            InitMessage(&msg, PROTMSG_IOCTL_SETBYTEBUF);
            msg.DataLength = m_Node->SettingsLength;
            std::memcpy(msg.Data, m_Node->Settings.data(), m_Node->SettingsLength);
            result = Ioctl(&msg);
            if (m_PortPair) {
                ProtocolMessageSetDocumentData(&msg, m_PortPair[0], m_PortPair[1],
                                               static_cast<int32_t>(m_DocumentVersion));
                // The answer is dropped, so the result stays that of PROTMSG_IOCTL_SETBYTEBUF.
                Ioctl(&msg);
            }
        }
    }
    if (mode == SETTINGS_BRACKETED) {
        PrepareCode(msg, PROTMSG_IOCTL_ENDSETTINGS);
        Ioctl(&msg);
    }
    return result;
}

// The reverse of ApplySettings: size first, then the bytes into the node. A plug-in that does not
// implement the size query counts as having no settings, which clears the node's and gives 0. If a
// query fails otherwise, the node keeps its old settings.
int CProtocolInstance::FetchSettings(int mode) {
    ProtocolMessage msg;
    if (mode == SETTINGS_BRACKETED) {
        PrepareCode(msg, PROTMSG_IOCTL_BEGINSETTINGS);
        Ioctl(&msg);
    }
    InitMessage(&msg, PROTMSG_IOCTL_BYTEBUFSIZE);
    int result = Ioctl(&msg);
    if (result == PROTRESULT_NOT_IMPLEMENTED) {
        if (m_Node)
            m_Node->FreeSettings();
        result = 0;
    } else if (result == 0) {
        // Read out before msg is used again for the next request. The limit is checked because
        // SetSettings copies this many bytes out of the message; a size of 0 clears the node's
        // settings.
        uint32_t size = static_cast<uint32_t>(ProtocolMessageGetInt32(&msg, 0));
        if (size > PROTOCOL_SETTINGS_MAX) {
            result = PROTRESULT_INVALID_PARAMETER;
        } else {
            InitMessage(&msg, PROTMSG_IOCTL_GETBYTEBUF);
            result = Ioctl(&msg);
            if (result == 0 && m_Node)
                m_Node->SetSettings(msg.Data, size);
        }
    }
    if (mode == SETTINGS_BRACKETED) {
        PrepareCode(msg, PROTMSG_IOCTL_ENDSETTINGS);
        Ioctl(&msg);
    }
    return result;
}

bool CProtocolInstance::ExportProtocolData(std::FILE* file, int depth) {
    if (!file)
        return true;
    std::string name = m_Node ? m_Node->Name : std::string();
    std::string dll = m_Node ? m_Node->DllName : std::string();
    std::fprintf(file, "%s<ProtocolData name=\"%s\">\n", MakeIndent(depth).c_str(),
                 EscapeExportText(name, true).c_str());
    std::fprintf(file, "%sFilename= \"%s\"\n", MakeIndent(depth + 1).c_str(), EscapeExportText(dll).c_str());
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_IOCTL_WRITEDATA);
    msg.BufferSize = 0;
    msg.Param = depth + 1;
    ProtocolMessageSetPointer(&msg, PROTOCOL_POINTER_SLOT0, file);
    // The plug-in gets the same stream; text still buffered here could otherwise land after what
    // it writes by another route to the file.
    std::fflush(file);
    if (Ioctl(&msg) == PROTRESULT_NOT_IMPLEMENTED)
        std::fprintf(file, "%s<!-- Settings Section Not Implemented -->\n", MakeIndent(depth + 1).c_str());
    std::fprintf(file, "%s</ProtocolData>\n", MakeIndent(depth).c_str());
    return true;
}

bool SetParentNodeData(CProtocolInstance* instance, const std::string& identity) {
    if (!instance)
        return false;
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_IOCTL_SETPARENTNODEDATA);
    // The text starts at byte 8, after two 32-bit numbers, so it is cut to the data size less 8.
    // For "AB" the length field holds 2 and DataLength is 10; no terminating zero is counted.
    uint32_t length = static_cast<uint32_t>(std::min<size_t>(identity.size(), PROTOCOL_MESSAGE_DATA_SIZE - 8));
    ProtocolMessageSetInt32(&msg, 0, 1);
    ProtocolMessageSetInt32(&msg, 4, static_cast<int32_t>(length));
    std::memcpy(msg.Data + 8, identity.data(), length);
    msg.DataLength = 8 + length;
    return instance->Ioctl(&msg) == 0;
}
