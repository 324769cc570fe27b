#pragma once
// IRunCommand: what a run asks of its command. The run engine (CCommandRun) reaches the command
// only through this context: the node it reports through and the command's local files (the
// CCommandFileServices base: paths, searches, send list, receive names), the settings copied when
// a run starts, the protocol chain, what the command shares with its run threads, and the
// machine above. The command node (engine/command) implements it; the run never sees the node
// class itself.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/files/command_file_services.h"
#include "engine/plugin/command_error_log.h"
#include "engine/plugin/error_pipe.h"
#include "engine/plugin/protocol_instance.h"
#include "engine/run/command_settings.h"
#include "foundation/transfer_ring_buffer.h"
#include "platform/event.h"
#include "vexa/plugin.h"

class IRunMachineProcessor;

// Transfer flags of a run (m_TransferFlags).
inline constexpr uint32_t kTransferSend = 0x1;
inline constexpr uint32_t kTransferReceive = 0x2;
inline constexpr uint32_t kTransferForMessage = 0x10;  // started by a machine message

// Flags1 bits.
inline constexpr uint32_t kFlags1ClientCommand = 0x1;
inline constexpr uint32_t kFlags1SendMachineErrors = 0x2;
inline constexpr uint32_t kFlags1SearchSubdirectories = 0x4;
inline constexpr uint32_t kFlags1SendAllFiles = 0x8;

// Index 0 first, 1 second, 2 third close time-out (milliseconds).
inline constexpr int kCloseTimeoutCount = 3;

// What the command shares with its run threads and plug-in callbacks.
struct CCommandSharedState {
    CErrorPipe errorPipe;
    CCommandErrorLog errorLog;

    // Files to send, the head sent first.
    std::recursive_mutex sendListLock;
    std::list<std::string> sendList;
    // Names of files to receive, in arrival order.
    std::recursive_mutex receiveQueueLock;
    std::list<std::string> receiveNames;
    // Parameters of the request that started the current run.
    std::recursive_mutex runParameterLock;
    std::list<std::string> runParameters;
};

class IRunCommand : public CCommandFileServices {
public:
    // ---- Run state the command keeps ----------------------------------------------------------
    virtual std::atomic<uint32_t>& TransferFlags() = 0;
    // The stored transfer direction (1 send, 2 receive, 0 other).
    virtual uint32_t GetInitialTransferFlags() const = 0;
    // The stop request, the chain's closing and the error-pipe reader's wake (shared handles).
    virtual const platform::Event& RunStopEvent() const = 0;
    virtual const platform::Event& RunClosingEvent() const = 0;
    virtual const platform::Event& RunWakeEvent() const = 0;
    // The newest bytes the command transferred (the command tab's text viewer).
    virtual CTransferRingBuffer& RingBuffer() = 0;
    virtual int GetStatusTextId() const = 0;
    virtual void SetStatusTextId(int id) = 0;
    // The settings a run starts with: the stored values and the extension lists derived from them.
    virtual void CopyRunSettings(CommandRunSettings& settings) const = 0;
    // The machine above when it takes the run's reports; null otherwise.
    virtual IRunMachineProcessor* GetRunMachine() const = 0;
    // The machine's schedule has a file ready for this command (its node through scheduleNode).
    virtual bool HasScheduledFile(CCellNodeBase** scheduleNode) = 0;
    // The send and receive dialogs.
    virtual bool ChooseSendFiles() = 0;
    virtual bool ChooseReceiveNames() = 0;

    // ---- Lists, error pipe and error log shared with the run threads ------------------------------
    virtual const std::shared_ptr<CCommandSharedState>& GetShared() const = 0;
    virtual std::vector<std::string> GetSendListCopy() const = 0;
    virtual std::vector<std::string> GetReceiveNamesCopy() const = 0;
    // Moves every text of parameters into the run-parameter list (parameters ends empty).
    virtual void SetRunParameters(std::list<std::string>* parameters) = 0;
    virtual bool OpenErrorLogFile() = 0;
    virtual void CloseErrorLog() = 0;
    virtual void LogLowLevelError(uint32_t code) = 0;
    virtual void LogCommStatus(int code, const char* path) = 0;

    // ---- Protocol chain -------------------------------------------------------------------------
    virtual bool BuildProtocolChain() = 0;
    // Finalises the chain's instances (one a given-up call is still inside is finalised when that
    // call returns) and forgets them: the next build makes new ones.
    virtual void DestroyProtocolChain() = 0;
    virtual std::size_t GetChainCount() const = 0;
    virtual CProtocolInstance* GetFirstProtocol() = 0;
    virtual std::shared_ptr<CProtocolInstance> GetFirstProtocolShared() = 0;
    virtual int GetChainInstances(CProtocolInstance** out, int capacity) = 0;
    virtual void SetDocumentData(int32_t firstPort, int32_t lastPort, uint32_t documentVersion) = 0;
    virtual void SendErrorHandleToChain() = 0;
    // Tells every protocol of the chain that it has no error pipe any more (the run's pipe is
    // about to close, and its descriptor number may soon name another file).
    virtual void WithdrawErrorHandleFromChain() = 0;
    // Opens the chain; stop, when given and set, ends the attempts (no second open after a cancel).
    virtual int OpenProtocolChain(const platform::Event* stop = nullptr) = 0;
    virtual void ComputeCloseTimeouts() = 0;
    virtual uint32_t GetCloseTimeout(int index) const = 0;
    virtual int SendRead(ProtocolMessage* msg) = 0;
    virtual int SendWrite(ProtocolMessage* msg) = 0;
    virtual int CancelProtocol() = 0;
    virtual int ClosePort() = 0;
    // Closes a chain opened for a remote exchange (the machine's bridges): 1223 when cancel was set.
    virtual int CloseRemoteTransfer(const platform::Event* cancel) = 0;
    virtual void AbortRun() = 0;
};
