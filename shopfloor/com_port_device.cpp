// The port's device and threads: open, close, purge, line errors, starting and stopping the two
// worker threads.
#include <cerrno>
#include <cstdlib>

#include "foundation/registry_settings.h"
#include "shopfloor/com_callback.h"
#include "shopfloor/com_port.h"
#include "shopfloor/comm_event_code.h"

namespace {

constexpr size_t kPortThreadStack = 65536;
constexpr uint32_t kMinimumQueue = 2048;

// The default opener maps the path itself; an opener given to SetDeviceOpener receives the stored
// path unmapped.
std::unique_ptr<platform::SerialDevice> OpenMappedDevice(const std::string& portPath) {
    return platform::OpenSerialDevice(platform::MapSerialDevicePath(portPath));
}

}  // namespace

CComPort::CComPort() : m_OpenDevice(OpenMappedDevice) { SetDefaults(); }

CComPort::~CComPort() {
    // Returns at once if the last worker has already closed the port, yet that worker may still be
    // inside its final callback, so the joins are needed as well.
    Close();
    // Every wait of the threads ends when the device closes, so these joins end.
    m_ReceiveThread.Join();
    m_SendThread.Join();
}

// The handler runs on the calling thread, often with the state lock held. It may call back into
// the port, because the lock is recursive, but waiting there for another thread that needs the
// lock would deadlock.
void CComPort::Report(int code, const char* text) const {
    if (m_Callback != nullptr)
        m_Callback->OnPortEvent(code, text);
}

std::string CComPort::DeviceName() const { return platform::MapSerialDevicePath(m_DevicePath); }

bool CComPort::Open() {
    std::lock_guard lock(m_StateLock);
    if (!(m_State & kOpen))
        OpenDevice();
    return (m_State & kOpen) != 0;
}

// The caller holds the state lock. Failing to read or set the line settings undoes the opening;
// later failures with properties, queues or time-outs are only reported and the port stays open.
bool CComPort::OpenDevice() {
    if (m_State & kOpen)
        return true;
    std::unique_ptr<platform::SerialDevice> device = m_OpenDevice(m_DevicePath);
    if (!device) {
        // Taken first, because building and reporting the message may change errno.
        const int error = errno;
        Report(kCommOpenDeviceFailed, DeviceName() + ": " + platform::DescribeSerialOpenError(error));
        return false;
    }
    m_Device = std::move(device);
    if (!m_Device->GetState(m_SavedDcb)) {
        Report(kCommGetStateFailed);
        m_SavedDcbValid = false;
        CloseDevice();
        return false;
    }
    m_SavedDcbValid = true;
    // BuildDcb changes a copy, so m_SavedDcb keeps the settings found on the device for putting
    // back at close.
    platform::SerialDcb dcb = m_SavedDcb;
    BuildDcb(dcb);
    if (!m_Device->SetState(dcb)) {
        Report(kCommSetStateFailed);
        m_SavedDcbValid = false;
        CloseDevice();
        return false;
    }
    m_State |= kOpen;
    // Both events are manual-reset: a stop request left over from an earlier conversation would
    // end the next thread as soon as it looked.
    m_SendCancelEvent.Reset();
    m_StopReceiveEvent.Reset();

    platform::SerialProperties properties;
    if (!m_Device->GetProperties(properties)) {
        Report(kCommGetPropertiesFailed);
    } else {
        // A maximum of 0 counts as not given and the current size is used instead, never below
        // 2048: maximum 0 with current 512 gives 2048, maximum 4096 gives 4096.
        auto queueSize = [](uint32_t maximum, uint32_t current) {
            const uint32_t size = maximum != 0 ? maximum : current;
            return size < kMinimumQueue ? kMinimumQueue : size;
        };
        if (!m_Device->SetupQueues(queueSize(properties.maxRxQueue, properties.currentRxQueue),
                                   queueSize(properties.maxTxQueue, properties.currentTxQueue)))
            Report(kCommSetBufferSizeFailed);
    }
    platform::SerialTimeouts timeouts;
    if (!m_Device->GetTimeouts(timeouts)) {
        Report(kCommGetTimeoutsFailed);
    } else {
        timeouts.readIntervalTimeout = m_Timeouts.ReceiveInterval;
        timeouts.readTotalTimeoutMultiplier = m_Timeouts.ReceiveMultiplier;
        timeouts.readTotalTimeoutConstant = m_Timeouts.ReceiveConstant;
        timeouts.writeTotalTimeoutMultiplier = m_Timeouts.SendMultiplier;
        timeouts.writeTotalTimeoutConstant = m_Timeouts.SendConstant;
        if (!m_Device->SetTimeouts(timeouts))
            Report(kCommSetTimeoutsFailed);
    }
    Report(kCommDeviceOpen, DeviceName());
    return true;
}

// Leaves kOpen and the saved settings to the caller, which must restore the settings first. Only
// the port's own reference is dropped; a thread holding a copy of the pointer keeps the object
// alive, though closed.
void CComPort::CloseDevice() {
    if (!m_Device)
        return;
    if (m_HandshakeCode == 3)
        m_Device->Escape(platform::SerialEscape::ClrRts);
    m_Device->Close();
    m_Device.reset();
}

// The end of the last running thread closes the device (state lock held).
void CComPort::CloseWhenLast() {
    // The ending thread clears its own bit before calling. With all three bits set (7), an ending
    // receive leaves 3, so the send keeps the device; when the send ends too, 1 remains and the
    // device closes.
    if (m_State & (kSending | kReceiving))
        return;
    if (!(m_State & kOpen))
        return;
    Report(kCommClosingFile, DeviceName());
    if (m_Device) {
        // Output still on its way has to leave under the current line settings, so the drain
        // precedes the restore; the deadline keeps a blocked line from holding the close up for
        // good.
        m_Device->Drain(platform::Deadline::AfterMs(GetComPortCloseTimeout()));
        if (m_SavedDcbValid)
            m_Device->SetState(m_SavedDcb);
    }
    m_SavedDcbValid = false;
    CloseDevice();
    m_State &= ~kOpen;
}

void CComPort::Close() {
    std::unique_lock lock(m_StateLock);
    if (!(m_State & kOpen))
        return;
    if (m_State & (kSending | kReceiving)) {
        // Ask both threads to end and wake whatever they wait for; they need the state lock to end.
        m_SendCancelEvent.Set();
        m_StopReceiveEvent.Set();
        // A worker that ends during the joins may reset m_Device through CloseWhenLast; this copy
        // keeps the device usable for the purge and the forced close.
        std::shared_ptr<platform::SerialDevice> device = m_Device;
        lock.unlock();
        if (device)
            device->Purge(platform::PURGE_RXABORT | platform::PURGE_TXABORT);
        const uint32_t wait = GetComPortCloseTimeout();
        // The joins run one after the other, so up to twice the time-out can pass before the
        // device is closed by force. A slot without a thread counts as ended.
        const bool receiveEnded = !m_ReceiveThread.IsCreated() || m_ReceiveThread.Join(wait);
        const bool sendEnded = !m_SendThread.IsCreated() || m_SendThread.Join(wait);
        if ((!receiveEnded || !sendEnded) && device) {
            device->Close();  // every operation in progress ends now
            m_ReceiveThread.Join();
            m_SendThread.Join();
        }
        lock.lock();
        m_SendQueue.clear();
        m_State &= ~(kSending | kReceiving);
    }
    m_ReceiveThread = platform::WorkerThread();
    m_SendThread = platform::WorkerThread();
    // Checked again because the last worker may have closed the device itself while the lock was
    // free.
    if (m_State & kOpen) {
        // Unlike the drain in CloseWhenLast, an explicit close throws pending data away.
        Purge(platform::PURGE_RXABORT | platform::PURGE_TXABORT);
        if (m_Device && m_SavedDcbValid)
            m_Device->SetState(m_SavedDcb);
        m_SavedDcbValid = false;
        CloseDevice();
        m_State &= ~kOpen;
    }
    m_SendCancelEvent.Reset();
    m_StopReceiveEvent.Reset();
}

// The lock is held here only to copy the pointer, so the device calls need not block other users
// of the port, unless the caller holds the lock itself, as Close does.
void CComPort::Purge(uint32_t flags) {
    std::shared_ptr<platform::SerialDevice> device;
    {
        std::lock_guard lock(m_StateLock);
        device = m_Device;
    }
    if (!device)
        return;
    Report(kCommOsPurgeStarted);
    device->Purge(flags);
    Report(kCommOsPurgeDone);
    // A receive-only purge, as from CancelReceive, stops before this part, so a send running at
    // the same time keeps its flow control, DTR and RTS.
    if (flags & (platform::PURGE_TXABORT | platform::PURGE_TXCLEAR)) {
        // Take the flow control off for a moment so output held by XOFF or a handshake can be
        // thrown away, then put it back and drop DTR and RTS.
        Report(kCommDriverPurgeStarted);
        platform::SerialDcb saved;
        if (!device->GetState(saved)) {
            Report(kCommDriverPurgeFailed);
            return;
        }
        platform::SerialDcb open = saved;
        open.fOutX = open.fInX = open.fOutxCtsFlow = open.fOutxDsrFlow = false;
        // RTS under handshake control is switched to plainly enabled, so the handshake no longer
        // governs the output while it is cleared.
        if (open.rtsControl == platform::RTS_CONTROL_HANDSHAKE)
            open.rtsControl = platform::RTS_CONTROL_ENABLE;
        if (!device->SetState(open)) {
            Report(kCommDriverPurgeFailed);
            return;
        }
        device->Purge(platform::PURGE_TXCLEAR);
        device->SetState(saved);
        device->Escape(platform::SerialEscape::ClrDtr);
        device->Escape(platform::SerialEscape::ClrRts);
        Report(kCommDriverPurgeDone);
    }
}

// The mask can hold several errors, and each known bit gets its own report in table order:
// CE_FRAME with CE_RXPARITY gives kCommFrame, then kCommReceiveParity. Other bits are ignored.
void CComPort::ReportLineErrors(uint32_t errors) {
    static constexpr struct {
        uint32_t bit;
        int code;
    } kErrors[] = {{platform::CE_BREAK, kCommBreak},
                   {platform::CE_DNS, kCommDns},
                   {platform::CE_FRAME, kCommFrame},
                   {platform::CE_IOE, kCommIoe},
                   {platform::CE_MODE, kCommMode},
                   {platform::CE_OOP, kCommOop},
                   {platform::CE_OVERRUN, kCommOverrun},
                   {platform::CE_PTO, kCommPto},
                   {platform::CE_RXOVER, kCommReceiveOverflow},
                   {platform::CE_RXPARITY, kCommReceiveParity},
                   {platform::CE_TXFULL, kCommTransmitFull}};
    for (const auto& e : kErrors)
        if (errors & e.bit)
            Report(e.code);
}

// True means the error state could be read, not that the line had no errors.
bool CComPort::CheckLineErrors() {
    std::shared_ptr<platform::SerialDevice> device;
    {
        std::lock_guard lock(m_StateLock);
        device = m_Device;
    }
    uint32_t errors = 0;
    if (!device || !device->TakeLineErrors(errors))
        return false;
    if (errors != 0)
        ReportLineErrors(errors);
    return true;
}

// Makes the transmitter act as if an XON had arrived, which matters when the XON was lost; limited
// to handshake codes 2 and 5.
void CComPort::ResumeTransmission() {
    std::lock_guard lock(m_StateLock);
    if ((m_State & kOpen) && m_Device && (m_HandshakeCode == 2 || m_HandshakeCode == 5))
        m_Device->Escape(platform::SerialEscape::SetXon);
}

// Called with the state lock held. The slot may still contain the previous thread, which clears
// its state bit before its last callback, so it is joined before the slot is reused.
bool CComPort::StartThread(platform::WorkerThread& slot, std::function<uint32_t()> body, const char* name) {
    if (slot.IsCreated()) {
        if (!slot.HasEnded())
            Report(kCommThreadActive);
        slot.Join();  // an ending thread no longer needs the state lock
        slot = platform::WorkerThread();
    }
    platform::WorkerThreadOptions options;
    options.stackSize = kPortThreadStack;
    options.name = name;
    // The event the worker passes in is ignored, since the port signals its threads through its
    // own events. A result of 0 means the thread was created.
    const uint32_t created = slot.Create([body = std::move(body)](const platform::Event&) { return body(); }, options);
    if (created != 0) {
        Report(kCommThreadStartFailed);
        return false;
    }
    slot.Resume();
    return true;
}

// Sets the stop event, purges to break off a blocked operation, waits for the end without the
// lock, then reaps the slot under it. The caller must not hold the state lock.
void CComPort::StopThread(platform::WorkerThread& slot, const platform::Event& stopEvent, uint32_t purgeFlags,
                          uint32_t stopWait, uint32_t stateBit) {
    std::unique_lock lock(m_StateLock);
    stopEvent.Reset();
    if ((m_State & kOpen) && (m_State & stateBit) && slot.IsCreated()) {
        if (!slot.HasEnded()) {
            stopEvent.Set();
            // The slot is touched under the state lock only: another stopper (the other thread's
            // remote cancel, a close) may reap and clear it while this one waits.
            const platform::Event ended = slot.EndedEvent();
            const bool self = slot.IsCallingThread();  // a thread never waits for its own end
            lock.unlock();
            Report(kCommThreadActive);
            Purge(purgeFlags);
            const bool endedInTime = !self && ended.Wait(stopWait) == platform::kWaitObject0;
            lock.lock();
            // Also taken when the thread stops itself. The stop event stays set on this path, so
            // the thread can still see the request and end later.
            if (!endedInTime) {
                Report(kCommThreadHung);
                return;
            }
            // A different ended event means the slot was reaped and already holds a newer thread,
            // which must not be joined here.
            if (!slot.IsCreated() || !(slot.EndedEvent() == ended)) {
                stopEvent.Reset();
                return;  // reaped by the other stopper
            }
        }
        slot.Join();
        slot = platform::WorkerThread();
        // A stopped receive forgets its file path; a stopped send drops the files still queued.
        if (stateBit == kReceiving)
            m_ReceiveFilePath.clear();
        else
            m_SendQueue.clear();
    }
    stopEvent.Reset();
}

void CComPort::CancelReceive() {
    // The lock is released before StopThread because it is recursive: an outer hold would survive
    // the unlock in there, and the ending thread could not take it.
    uint32_t wait;
    {
        std::lock_guard lock(m_StateLock);
        wait = m_Timeouts.ReceiveStopWait;
    }
    StopThread(m_ReceiveThread, m_StopReceiveEvent, platform::PURGE_RXCLEAR | platform::PURGE_RXABORT, wait,
               kReceiving);
}

void CComPort::CancelSend() {
    uint32_t wait;
    {
        std::lock_guard lock(m_StateLock);
        wait = m_Timeouts.SendStopWait;
    }
    // The transmit flags bring in the second half of Purge, so cancelling a send also drops DTR
    // and RTS.
    StopThread(m_SendThread, m_SendCancelEvent, platform::PURGE_TXCLEAR | platform::PURGE_TXABORT, wait, kSending);
}

bool CComPort::StartReceive(const std::string& receiveFilePath) {
    std::lock_guard lock(m_StateLock);
    if (!(m_State & kOpen) && !OpenDevice()) {
        Report(kCommOpenFileFailed, DeviceName());
        return false;
    }
    if (m_State & kReceiving)
        return false;
    // Bit, event and path are set before the thread starts; its opening steps take the state lock
    // and so wait until this method has finished.
    m_State |= kReceiving;
    m_StopReceiveEvent.Reset();
    m_ReceiveFilePath = receiveFilePath;
    if (!StartThread(
            m_ReceiveThread, [this] { return ReceiveThreadProc(); }, "com-receive")) {
        m_State &= ~kReceiving;
        // Closes the port again after a failed start, unless a send is still using it.
        CloseWhenLast();
        return false;
    }
    return true;
}

bool CComPort::SendFile(const std::string& path) {
    std::lock_guard lock(m_StateLock);
    if (!(m_State & kOpen) && !OpenDevice()) {
        Report(kCommOpenFileFailed, DeviceName());
        return false;
    }
    // A running send takes further files through the queue, so true means accepted, not sent.
    if (m_State & kSending) {
        m_SendQueue.push_back(path);
        Report(kCommWriteQueued, path);
        return true;
    }
    m_State |= kSending;
    m_SendCancelEvent.Reset();
    m_SendingPath.clear();
    m_SendQueue.push_back(path);
    Report(kCommWriteQueued, path);
    if (!StartThread(
            m_SendThread, [this] { return SendThreadProc(); }, "com-send")) {
        m_State &= ~kSending;
        // Otherwise the rejected file would go out with the next send.
        m_SendQueue.clear();
        CloseWhenLast();
        return false;
    }
    return true;
}

// Writes on the caller's thread. Refused during a file send, whose data it would otherwise mix
// with, but allowed during a receive; empty text succeeds even on a closed port.
bool CComPort::SendText(const std::string& text) {
    if (text.empty())
        return true;
    {
        std::lock_guard lock(m_StateLock);
        if (!(m_State & kOpen) || (m_State & kSending))
            return false;
    }
    // The write can block, so it runs after the state lock is released.
    return WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
