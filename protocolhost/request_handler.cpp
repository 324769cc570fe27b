/*
 * Turns one decoded request into calls on the plug-in's entry points and packs the result into a
 * reply. Binding comes first: InitializeRequestHandler fills m_MainTable and raises m_Ready, and
 * until then Dispatch refuses the operations it knows. An initialize request then yields the
 * handle that later calls pass along, and chain requests load further libraries and link each to
 * the table bound before it. Reads and writes go through their lanes, while the other operations
 * run on the calling thread. Separate locks cover binding, the chain and the installing of
 * callbacks.
 */
#include "protocolhost/request_handler.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "protocolhost/host_frame.h"

namespace {

constexpr int kNotImplemented = PROTRESULT_NOT_IMPLEMENTED;

// initialize_chain takes "not implemented" as success.
int ChainResult(int result) { return result == kNotImplemented ? 0 : result; }

HostReply Status(uint32_t status) { return HostReply{status, {}}; }

// A failed call answers with its status and an empty payload; the message goes back only with
// result 0.
HostReply MessageReply(int result, const ProtocolMessage& message) {
    HostReply reply{static_cast<uint32_t>(result), {}};
    if (result == 0)
        reply.payload.assign(reinterpret_cast<const char*>(&message), sizeof message);
    return reply;
}

}  // namespace

// The lanes are built from the members, because the parameters have already been moved from. This
// relies on both pointers being declared before the lanes in the class.
RequestHandler::RequestHandler(std::shared_ptr<ShutdownSignal> shutdown, std::shared_ptr<ErrorPipe> errors,
                               bool discardMode)
    : m_Shutdown(std::move(shutdown)),
      m_Errors(std::move(errors)),
      m_DiscardMode(discardMode),
      m_ReadLane(m_Shutdown, m_Errors),
      m_WriteLane(m_Shutdown, m_Errors) {}

// A library already open in the slot is not loaded again; its entry points are resolved afresh
// into a new table, so a protocol that occurs twice in a chain gets two tables over one library.
ProtocolEntryTable* RequestHandler::InitializeLibraryPointers(const std::string& dllPath, size_t slot) {
    platform::SharedLibrary& library = m_Libraries[slot];
    m_LoadFailure.clear();
    try {
        if (!library.IsOpen() && library.Open(dllPath) != 0) {
            m_LoadFailure = library.ErrorText();
            return nullptr;
        }
    } catch (...) {
        m_Errors->WriteErrorText("Error in InitializeLibraryPointers() loading lbrary %s", dllPath.c_str());
        return nullptr;
    }
    try {
        ProtocolEntryTable table{};
        void* entries[PROTOCOL_ENTRY_POINT_COUNT] = {};
        // Entry i is looked up under name i, and the casts below pick by the same number, so the
        // name order and those eight lines must change together. One missing name closes the
        // library and leaves no table behind.
        for (int i = 0; i < PROTOCOL_ENTRY_POINT_COUNT; ++i) {
            entries[i] = library.Symbol(ProtocolEntryPointName(i));
            if (entries[i] == nullptr) {
                m_LoadFailure = std::string("it exports no ") + ProtocolEntryPointName(i);
                library.Close();
                return nullptr;
            }
        }
        table.Initialize = reinterpret_cast<PFN_ProtocolInitialize>(entries[0]);
        table.Open = reinterpret_cast<PFN_ProtocolOpen>(entries[1]);
        table.Read = reinterpret_cast<PFN_ProtocolRead>(entries[2]);
        table.Write = reinterpret_cast<PFN_ProtocolWrite>(entries[3]);
        table.Ioctl = reinterpret_cast<PFN_ProtocolIOCTL>(entries[4]);
        table.Close = reinterpret_cast<PFN_ProtocolClose>(entries[5]);
        table.Cancel = reinterpret_cast<PFN_ProtocolCancel>(entries[6]);
        table.Finalize = reinterpret_cast<PFN_ProtocolFinalize>(entries[7]);
        m_Tables.push_back(table);
        m_LastBound = &m_Tables.back();
        return m_LastBound;
    } catch (...) {
        m_Errors->WriteErrorText("Error in InitializeLibraryPointers() loading pointers from %s", dllPath.c_str());
        library.Close();
        return nullptr;
    }
}

void RequestHandler::TellWhyNotReady(const std::string& dllPath, const std::string& why) {
    if (m_ToldWhyNotReady)
        return;
    m_ToldWhyNotReady = true;
    std::fprintf(stderr, "Kestrun: the plug-in %s cannot be served (%s); no request is answered\n",
                 dllPath.empty() ? "(none named)" : dllPath.c_str(), why.c_str());
}

bool RequestHandler::InitializeRequestHandler(const std::string& dllPath) {
    if (m_Ready.load())
        return true;
    std::lock_guard lock(m_BindLock);
    // Asked again under the lock, since another connection may have finished binding while this
    // one waited; without it RunAsExe would be called twice.
    if (m_Ready.load())
        return true;
    // A filled Initialize pointer means an earlier attempt bound the library but stopped before
    // becoming ready; a retry then goes straight to the RunAsExe lookup.
    if (m_MainTable.Initialize == nullptr) {
        ProtocolEntryTable* table = InitializeLibraryPointers(dllPath, 0);
        if (table == nullptr) {
            m_Errors->WriteErrorText("Error in InitializeRequestHandler with DLL = %s", dllPath.c_str());
            TellWhyNotReady(dllPath, m_LoadFailure.empty() ? "it cannot be loaded" : m_LoadFailure);
            return false;
        }
        m_MainTable = *table;
        // The main table lives in its own member, so the last-bound pointer moves from the deque
        // entry to this copy. HandleInitializeChain compares against this address to know that it
        // must refresh the handle.
        m_LastBound = &m_MainTable;
        m_ChainCount = 1;
    }
    auto runAsExe = m_Libraries[0].FunctionPointer<PFN_RunAsExe>(PROTOCOL_RUNASEXE_NAME);
    if (runAsExe == nullptr) {
        TellWhyNotReady(dllPath, std::string("it exports no ") + PROTOCOL_RUNASEXE_NAME);
        return false;
    }
    runAsExe();
    // Raised only after RunAsExe has returned, so Dispatch lets no request reach the plug-in
    // earlier.
    m_Ready.store(true);
    return true;
}

HostReply RequestHandler::ProcessRequest(uint16_t operation, std::string_view payload) {
    try {
        return Dispatch(operation, payload);
    } catch (...) {
        m_Errors->WriteErrorText("Exception in ProcessRequest(op=%s)", GetOperationName(operation));
        return Status(kStatusException);
    }
}

HostReply RequestHandler::Dispatch(uint16_t operation, std::string_view payload) {
    if (GetOperationName(operation) == std::string_view("unknown"))
        return Status(kStatusUnknownOperation);
    if (!m_Ready.load())
        return Status(kStatusInvalidParameter);  // nothing bound to call
    switch (operation) {
    case kOpInitialize: return HandleInitialize();
    case kOpInitializeChain: return HandleInitializeChain(payload);
    case kOpInitializeCallbacks: return HandleInitializeCallbacks(payload);
    case kOpOpen: return HandleOpen();
    case kOpRead: return RunOnLane(m_ReadLane, m_MainTable.Read, payload);
    case kOpWrite: return RunOnLane(m_WriteLane, m_MainTable.Write, payload);
    case kOpIoctl: return HandleIoctl(payload);
    case kOpCancel: return HandleCancel();
    case kOpClose: return HandleClose();
    case kOpFinalize: return HandleFinalize();
    default: return Status(kStatusUnknownOperation);
    }
}

HostReply RequestHandler::HandleInitialize() {
    // The plug-in gets a block of its own, not the entry table in its place: a plug-in that
    // answers its mode would otherwise overwrite the table's entry points.
    ProtocolInitBlock block{};
    block.Mode = PROTINIT_STANDARD;
    block.Arg1 = m_Errors->Handle();
    int result = m_MainTable.Initialize(&block);
    // The atomic serves calls that take no lock; the copy in the table, written under m_ChainLock,
    // is the one used when a chain element is linked to the main plug-in.
    m_MainHandle.store(block.Handle);
    std::lock_guard lock(m_ChainLock);
    m_MainTable.Handle = block.Handle;
    return Status(static_cast<uint32_t>(result));
}

// Slot 0 belongs to the main plug-in, so the search starts at 1. With A in slot 1 and B in slot 2,
// asking for B gives 2 and asking for C gives 3. Once 15 different paths are loaded, a new one
// gets 16, which the caller refuses.
size_t RequestHandler::SlotForChainElement(const std::string& dllPath) const {
    for (size_t slot = 1; slot < kLibrarySlots; ++slot)
        if (m_Libraries[slot].IsOpen() && m_Libraries[slot].Path() == dllPath)
            return slot;
    for (size_t slot = 1; slot < kLibrarySlots; ++slot)
        if (!m_Libraries[slot].IsOpen())
            return slot;
    return kLibrarySlots;
}

HostReply RequestHandler::HandleInitializeChain(std::string_view payload) {
    auto record = DecodeChainRecordPayload(payload);
    if (!record)
        return Status(kStatusInvalidParameter);
    std::string dllPath(record->DllPath, strnlen(record->DllPath, sizeof record->DllPath));

    std::lock_guard lock(m_ChainLock);
    // Read before InitializeLibraryPointers moves m_LastBound to the new table; read afterwards,
    // it would link the element to itself.
    ProtocolEntryTable* predecessor = m_LastBound;
    size_t slot = SlotForChainElement(dllPath);
    ProtocolEntryTable* table = slot < kLibrarySlots ? InitializeLibraryPointers(dllPath, slot) : nullptr;
    if (table == nullptr || predecessor == nullptr)
        return Status(kStatusInvalidParameter);

    ProtocolInitBlock block{};
    block.Mode = PROTINIT_STANDARD;
    block.Arg1 = m_Errors->Handle();
    int result = ChainResult(table->Initialize(&block));
    // Must be set before the link request below, which copies the table's bytes, handle included,
    // into the message.
    table->Handle = block.Handle;
    if (result != 0)
        return Status(static_cast<uint32_t>(result));
    if (predecessor == &m_MainTable)
        m_MainTable.Handle = m_MainHandle.load();
    if ((result = ChainResult(SendIoctlData(*predecessor, PROTMSG_IOCTL_LINKPROT, table, sizeof *table))) != 0)
        return Status(static_cast<uint32_t>(result));
    if ((result = ChainResult(SendIoctlValue(*table, PROTMSG_IOCTL_SETERRORHANDLE, m_Errors->Handle()))) != 0)
        return Status(static_cast<uint32_t>(result));
    if (record->SettingsLength == 0)
        return Status(0);
    if ((result = ChainResult(SendIoctlData(*table, PROTMSG_IOCTL_BYTEBUFSIZE, nullptr, 0))) != 0)
        return Status(static_cast<uint32_t>(result));
    if ((result = ChainResult(
             SendIoctlData(*table, PROTMSG_IOCTL_SETBYTEBUF, record->Settings, record->SettingsLength))) != 0)
        return Status(static_cast<uint32_t>(result));
    int32_t ports[2] = {record->FirstPassiveFTPPort, record->LastPassiveFTPPort};
    // The result is not looked at: an element that rejects the port range still counts as bound.
    SendIoctlData(*table, PROTMSG_IOCTL_SETDOCUMENTDATA, ports, sizeof ports);
    return Status(0);
}

HostReply RequestHandler::HandleInitializeCallbacks(std::string_view payload) {
    auto value = DecodeCallbackValuePayload(payload);
    if (!value)
        return Status(kStatusInvalidParameter);
    m_HostContext.Values().StoreCallbackValue(value->key, value->text);
    return Status(0);
}

// The lock is held across the plug-in calls too, so a second caller waits until the first is
// through with them.
void RequestHandler::InstallHostCallbacks() {
    // Each object reaches the plug-in once per process, whoever asks first.
    std::lock_guard lock(m_InstallLock);
    ProtocolHandle handle = m_MainHandle.load();
    bool created = false;
    CMachineCallback* machine = m_HostContext.MachineCallback(created);
    if (created) {
        ProtocolMessage message{};
        message.Code = PROTMSG_IOCTL_SETMACHINECALLBACK;
        message.BufferSize = sizeof(void*);
        ProtocolMessageSetPointer(&message, 0, machine->AsPluginObject());
        m_MainTable.Ioctl(handle, &message);
    }
    CProtocolHeaderCallback* header = m_HostContext.HeaderCallback(created);
    if (created) {
        ProtocolMessage message{};
        message.Code = PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK;
        message.BufferSize = sizeof(void*);
        ProtocolMessageSetPointer(&message, 0, header->AsPluginObject());
        m_MainTable.Ioctl(handle, &message);
    }
}

// Installing first means the plug-in is offered its callback objects before Open runs, even if the
// client never asked for them.
HostReply RequestHandler::HandleOpen() {
    InstallHostCallbacks();
    return Status(static_cast<uint32_t>(m_MainTable.Open(m_MainHandle.load())));
}

HostReply RequestHandler::HandleIoctl(std::string_view payload) {
    auto message = DecodeMessagePayload(payload);
    if (!message)
        return Status(kStatusInvalidParameter);
    switch (message->Code) {
    case PROTMSG_IOCTL_SETMACHINECALLBACK:
    case PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK:
        // The client's object lives in another process; the plug-in gets the host's own.
        InstallHostCallbacks();
        return MessageReply(0, *message);
    case PROTMSG_IOCTL_SETCALLBACKVALUE: {
        // An unterminated text ends with the Data field at the latest. The host keeps the value
        // and answers by itself, without calling the plug-in.
        const char* text = reinterpret_cast<const char*>(message->Data);
        m_HostContext.Values().StoreCallbackValue(static_cast<uint32_t>(message->Param),
                                                  std::string_view(text, strnlen(text, sizeof message->Data)));
        return MessageReply(0, *message);
    }
    case PROTMSG_IOCTL_SETERRORHANDLE: {
        // The number sent by the client is replaced by the descriptor Accept returns, and the
        // message then goes on to the plug-in.
        int fd = m_Errors->Accept(ProtocolMessageGetInt32(&*message, 0));
        m_Errors->SetHandle(fd);
        ProtocolMessageSetInt32(&*message, 0, fd);  // the plug-in sees the descriptor as the host holds it
        break;
    }
    default: break;
    }
    // The plug-in works on the decoded copy in place, so what it writes there travels back in the
    // reply.
    int result = m_MainTable.Ioctl(m_MainHandle.load(), &*message);
    return MessageReply(result, *message);
}

// Runs on the calling thread and takes no lock here, so a cancel from another connection need not
// wait for a read or write occupying a lane.
HostReply RequestHandler::HandleCancel() {
    return Status(static_cast<uint32_t>(m_MainTable.Cancel(m_MainHandle.load())));
}

HostReply RequestHandler::HandleClose() {
    if (m_DiscardMode)
        m_Shutdown->Set();
    return Status(static_cast<uint32_t>(m_MainTable.Close(m_MainHandle.load())));
}

HostReply RequestHandler::HandleFinalize() {
    m_Shutdown->Set();
    return Status(static_cast<uint32_t>(m_MainTable.Finalize(m_MainHandle.load())));
}

HostReply RequestHandler::RunOnLane(IoLane& lane, PFN_ProtocolRead entry, std::string_view payload) {
    auto message = DecodeMessagePayload(payload);
    if (!message)
        return Status(kStatusInvalidParameter);
    return lane.Run(entry, m_MainHandle.load(), *message);
}

int RequestHandler::SendIoctlValue(const ProtocolEntryTable& table, int code, int32_t value) {
    return SendIoctlData(table, code, &value, sizeof value);
}

int RequestHandler::SendIoctlData(const ProtocolEntryTable& table, int code, const void* data, size_t length) {
    if (length > PROTOCOL_MESSAGE_DATA_SIZE)
        return PROTRESULT_INVALID_PARAMETER;
    ProtocolMessage message;
    InitMessage(&message, code);
    if (code == PROTMSG_IOCTL_LINKPROT)
        message.BufferSize = sizeof(ProtocolEntryTable);  // as the workstation links its chains
    message.DataLength = static_cast<uint32_t>(length);
    // The BYTEBUFSIZE request passes a null pointer with length 0, and memcpy must not be given
    // null even for zero bytes.
    if (length != 0)
        std::memcpy(message.Data, data, length);
    return table.Ioctl(table.Handle, &message);
}
