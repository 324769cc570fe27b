#pragma once
// CProtocolInstance: one protocol of one command's chain. A protocol node's descriptor bound to
// the loaded plug-in that serves its identity, with the plug-in instance it created. Every call
// into a plug-in made by the engine goes through these wrappers: they check the entry points,
// catch what the plug-in throws (995), serialise closing and finalising, and add the interface's
// extra steps (identity after initialisation, settings transfers, the hosted hand-over).
//
// Threads: Read and Write run at the same time from the run's receive and send threads, Cancel
// from any thread and takes no lock, so it reaches a plug-in blocked in a read or a write.
//
// Lifetime: every call counts itself in flight while it is inside the plug-in and holds the
// instance (when a shared_ptr owns it) and, through the instance, the loaded plug-in. Finalize
// while a call is in flight is deferred: the last call to leave finalises the handle. A call that
// never returns keeps its instance and its library for the life of the process (traced), which
// is a leak, never a use of freed memory. Calls go through the calling thread's plug-in call
// fence (engine/plugin/plugin_call_fence.h).
//
// Close comes once the transfer is done: from Close to the next Open no read or write reaches
// the plug-in (it is answered PROTMSG_CANCEL here), and a Close while an open, a read or a write
// is inside the plug-in is made by the last of them to return. An open is refused while one of
// them is still inside (a call given up by its run): the instance stays with that call.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/plugin/protocol_info.h"
#include "engine/plugin/protocol_library.h"
#include "vexa/plugin.h"

class CProtocolInstance;

// What an instance needs from the command that owns its chain.
class IProtocolChainOwner {
public:
    virtual ~IProtocolChainOwner() = default;
    // The write descriptor of the command's error pipe; -1 when it has none.
    virtual int GetErrorPipeWriteHandle() const = 0;
    // The command's identity text ("PRH" and a braced GUID text).
    virtual std::string GetIdentityText() const = 0;
    // The first instance of the chain, in chain order, that runs hosted; null when none.
    virtual CProtocolInstance* FindHostedInstance() = 0;
    // Hand-over records from the last protocol back to the hosted one's; returns their number.
    virtual int BuildChainRecords(CProtocolInstance* instance, CProtocolInstance* hosted, ProtocolChainRecord* out,
                                  int capacity) = 0;
    // The chain's instances, the last protocol first; returns their number.
    virtual int GetChainInstances(CProtocolInstance** out, int capacity) = 0;
};

class CProtocolInstance : public std::enable_shared_from_this<CProtocolInstance> {
public:
    CProtocolInstance();
    ~CProtocolInstance();
    CProtocolInstance(const CProtocolInstance&) = delete;
    CProtocolInstance& operator=(const CProtocolInstance&) = delete;

    bool Bind(CProtocolInfo* node, CProtocolFunctionPointers* dll);
    int Initialize(IProtocolChainOwner* command);
    int Open();
    int Read(ProtocolMessage* msg);
    int Write(ProtocolMessage* msg);
    int Ioctl(ProtocolMessage* msg);
    int Close();
    int Cancel();
    int Finalize();

    bool Link(CProtocolInstance* next);
    bool Unlink();
    bool SetErrorHandle(int handle);
    bool SetMachineCallback(VexaCallback* callback);
    bool SetProtocolHeaderCallback(VexaCallback* callback);
    bool ClosePort();
    bool AddPages(VexaAddPageFunction function, void* context, int mode);

    int ApplySettings(int mode);
    int FetchSettings(int mode);
    bool ExportProtocolData(std::FILE* file, int depth);

    // The document's passive FTP port pair (two signed ports) and file version.
    void SetDocumentData(const int32_t* portPair, uint32_t documentVersion) {
        m_PortPair = portPair;
        m_DocumentVersion = documentVersion;
    }

    // The entry points, the DLL record and the descriptor are present; shows the "Null Pointer"
    // box for the first gap otherwise.
    bool CheckEntryPoints() const;

    ProtocolHandle GetHandle() const { return m_Handle.load(); }
    // Clears the handle under the instance lock (before the chain deletes the instance).
    void ClearHandle();
    bool IsOutOfProcess() const { return m_OutOfProcess.load() != 0; }
    IProtocolChainOwner* GetOwner() const { return m_Owner; }
    // The instance's entry table as its predecessor receives it (handle, entry points, hosted
    // flag, owning command).
    ProtocolEntryTable GetEntryTable() const;
    CProtocolInfo* GetNodeInfo() const { return m_Node; }
    CProtocolFunctionPointers* GetDll() const { return m_Dll; }
    // Calls of this instance inside the plug-in right now.
    int GetCallsInFlight() const;
    // A finalize waits for a call in flight to return.
    bool IsFinalizeDeferred() const;
    // An open, a read or a write is inside the plug-in (or a close waits for one to return).
    bool HasTransferCallInFlight() const;
    // Whole seconds since the oldest open, read or write now inside the plug-in began; -1 for none.
    int64_t SecondsInTransferCall() const;
    // Calls of every instance inside plug-ins right now. The program must not run the plug-ins'
    // static destructors (a normal exit) while this is not 0: see the lifetime rules of the run.
    static int CallsInFlightInProcess();

private:
    // What a call is to the close: an open or a transfer call keeps a close waiting; a transfer
    // call is not made while the instance is closed.
    enum class CallKind { Control, Open, Transfer };
    // Runs a call into the plug-in; an exception becomes a trace line and 995.
    template <typename Call>
    int Guarded(const char* traceFormat, Call&& call);
    // Runs call as a call in flight, outside the calling thread's fence, with the instance held.
    template <typename Call>
    int InCall(Call&& call);
    // As InCall, for a call that passes the handle: the handle is read with the call counted, so
    // a finalize never frees it under the call. With withoutHandle, the plug-in is not called
    // (that result is answered) when there is no handle.
    template <typename Call>
    int InHandleCall(std::optional<int> withoutHandle, Call&& call, CallKind kind = CallKind::Control);
    template <typename Call>
    int GuardedWithHandle(const char* traceFormat, std::optional<int> withoutHandle, Call&& call,
                          CallKind kind = CallKind::Control);
    // A read or a write, unless the instance is closed.
    int TransferCall(const char* traceFormat, ProtocolMessage* msg, PFN_ProtocolRead entry);
    // Counts the call and returns the handle in one step; refused: a transfer call of a closed
    // instance, or an open beside a transfer call.
    ProtocolHandle BeginHandleCall(CallKind kind, bool& refused);
    void EndCall(CallKind kind = CallKind::Control);
    // ProtocolClose now (and the discarding finalize of a hosted protocol).
    int CloseNow();
    int FinalizeHandle(ProtocolHandle handle);
    // One control request straight to the plug-in's ProtocolIOCTL (the callers catch).
    int SendControl(ProtocolMessage& msg);
    // Hands the plug-in one of its callback objects (pointer in slot 0).
    bool SendCallback(int code, VexaCallback* callback);
    std::string DllPath() const;

    // The entry table's fields; the handle and the hosted flag are read by threads that do not
    // take the lock.
    std::atomic<ProtocolHandle> m_Handle{nullptr};
    ProtocolEntryPoints m_Entries;
    std::atomic<int32_t> m_OutOfProcess{0};
    IProtocolChainOwner* m_Owner = nullptr;
    CProtocolInfo* m_Node = nullptr;
    CProtocolFunctionPointers* m_Dll = nullptr;
    // Keeps the loaded plug-in (when the library shares it) for the instance's life.
    std::shared_ptr<CProtocolFunctionPointers> m_DllHold;
    std::string m_DllPath;  // for trace lines after the protocol node may be gone
    const int32_t* m_PortPair = nullptr;
    uint32_t m_DocumentVersion = 0;
    mutable std::mutex m_CallLock;  // the call count and the deferred finalize
    int m_CallsInFlight = 0;
    ProtocolHandle m_DeferredFinalize = nullptr;
    int m_TransferCalls = 0;                                // opens, reads and writes inside the plug-in
    std::chrono::steady_clock::time_point m_TransferSince;  // when m_TransferCalls last left 0
    bool m_Closed = false;                                  // from Close to the next Open
    bool m_CloseDeferred = false;                           // the last transfer call to return closes
};

// Sends the command's identity text to the instance (PROTMSG_IOCTL_SETPARENTNODEDATA through
// Ioctl); true when the protocol answered 0.
bool SetParentNodeData(CProtocolInstance* instance, const std::string& identity);
