#pragma once
// What the host does with a request once its frame is read: binds the protocol plug-in named on
// the command line (once), binds further protocols of the chain below it, carries each
// operation out on the plug-in's entry points, answers some control requests itself and ends the
// host with finalize (and with close in discard mode): the shutdown signal is set before the
// plug-in is called, so a read or write arriving meanwhile is refused with 995 and the host ends
// even when the plug-in's call throws or never returns.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/shared_library.h"
#include "protocolhost/callback_values.h"
#include "protocolhost/error_text.h"
#include "protocolhost/host_frame.h"
#include "protocolhost/host_state.h"
#include "protocolhost/io_lane.h"
#include "vexa/plugin.h"

struct HostReply {
    uint32_t status = 0;
    std::string payload;

    void Set(uint32_t newStatus, std::string newPayload) {
        status = newStatus;
        payload = std::move(newPayload);
    }
};

inline constexpr size_t kLibrarySlots = 16;

class RequestHandler {
public:
    RequestHandler(std::shared_ptr<ShutdownSignal> shutdown, std::shared_ptr<ErrorPipe> errors, bool discardMode);
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;

    // Binds the main plug-in and calls its RunAsExe, once; true when the host can serve. A connection that finds
    // another one binding waits for it. The first failure says why on standard error: the host stays up unable to
    // serve, and whoever started it learns the reason there.
    bool InitializeRequestHandler(const std::string& dllPath);
    bool IsReady() const { return m_Ready.load(); }

    // One operation; never throws. `payload` holds the bytes the operation uses.
    HostReply ProcessRequest(uint16_t operation, std::string_view payload);

    CProtocolHostContext& HostContext() { return m_HostContext; }

    // Finalize always ends the host, close in discard mode.
    bool EndsHost(uint16_t operation) const {
        return operation == kOpFinalize || (operation == kOpClose && m_DiscardMode);
    }

private:
    HostReply Dispatch(uint16_t operation, std::string_view payload);
    HostReply HandleInitialize();
    HostReply HandleInitializeChain(std::string_view payload);
    HostReply HandleInitializeCallbacks(std::string_view payload);
    HostReply HandleOpen();
    HostReply HandleIoctl(std::string_view payload);
    HostReply HandleCancel();
    HostReply HandleClose();
    HostReply HandleFinalize();
    HostReply RunOnLane(IoLane& lane, PFN_ProtocolRead entry, std::string_view payload);

    // Loads `dllPath` into a library slot and resolves the eight entry points; the new table
    // becomes the last-bound table. Nothing when the library or an entry point is missing.
    ProtocolEntryTable* InitializeLibraryPointers(const std::string& dllPath, size_t slot);
    // Once per host, under m_BindLock.
    void TellWhyNotReady(const std::string& dllPath, const std::string& why);
    size_t SlotForChainElement(const std::string& dllPath) const;
    void InstallHostCallbacks();
    int SendIoctlValue(const ProtocolEntryTable& table, int code, int32_t value);
    int SendIoctlData(const ProtocolEntryTable& table, int code, const void* data, size_t length);

    std::shared_ptr<ShutdownSignal> m_Shutdown;
    std::shared_ptr<ErrorPipe> m_Errors;
    const bool m_DiscardMode;

    std::mutex m_BindLock;  // one connection at a time makes the host ready
    std::atomic<bool> m_Ready{false};
    bool m_ToldWhyNotReady = false;  // under m_BindLock
    std::string m_LoadFailure;       // why the last InitializeLibraryPointers gave null
    std::array<platform::SharedLibrary, kLibrarySlots> m_Libraries;
    std::deque<ProtocolEntryTable> m_Tables;            // stable addresses: plug-ins keep linked tables
    ProtocolEntryTable m_MainTable{};                   // entry points fixed once bound
    std::atomic<ProtocolHandle> m_MainHandle{nullptr};  // written by initialize
    ProtocolEntryTable* m_LastBound = nullptr;
    std::mutex m_ChainLock;  // chain elements are bound one at a time
    size_t m_ChainCount = 0;

    IoLane m_ReadLane;
    IoLane m_WriteLane;

    std::mutex m_InstallLock;
    CProtocolHostContext m_HostContext;
};
