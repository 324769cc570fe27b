// The port's settings: code tables, the device control block they give, the live setters that
// change an open device, and the port record.
#include <cstdio>
#include <cstring>

#include "celltree/cell_node_base.h"
#include "shopfloor/com_callback.h"
#include "shopfloor/com_port.h"
#include "shopfloor/comm_event_code.h"

namespace {
// Version 2 records end with the flow characters and the time-outs, which version 1 lacks. Any
// change to what Serialize writes needs a higher number and a matching test in the reading half.
constexpr uint32_t kPortRecordVersion = 2;
constexpr const char* kDevicePrefix = "\\\\.\\COM";
// Must equal the length of kDevicePrefix without its C++ escapes: two backslashes, a dot, a
// backslash and COM make 7.
constexpr size_t kDevicePrefixLength = 7;
}  // namespace

// Codes 2 to 15 index the table from 0: code 6 gives kRates[4], 4800, and code 15 gives 256000.
// Every other code means 110, so no stored value can read outside the table.
uint32_t BaudCodeToRate(int code) {
    static constexpr uint32_t kRates[] = {300,   600,   1200,  2400,  4800,   9600,   14400,
                                          19200, 38400, 56000, 57600, 115200, 128000, 256000};
    if (code < 2 || code > 15)
        return 110;
    return kRates[code - 2];
}

uint8_t ParityCodeToDcb(int code) {
    switch (code) {
    case 2: return platform::ODDPARITY;
    case 3: return platform::EVENPARITY;
    case 4: return platform::MARKPARITY;
    case 5: return platform::SPACEPARITY;
    default: return platform::NOPARITY;
    }
}

// Code 4 and any unknown code fall to 8 bits.
uint8_t DataBitsCodeToByteSize(int code) {
    switch (code) {
    case 1: return 5;
    case 2: return 6;
    case 3: return 7;
    case 5: return 16;
    default: return 8;
    }
}

uint8_t StopBitsCodeToDcb(int code) {
    switch (code) {
    case 2: return platform::ONE5STOPBITS;
    case 3: return platform::TWOSTOPBITS;
    default: return platform::ONESTOPBIT;
    }
}

// Through the code tables this is 4800 baud, even parity, 7 data bits and 2 stop bits with
// XON/XOFF. The DTR and RTS flags, flow characters and time-outs are left as they are.
void CComPort::SetDefaults() {
    m_PortName = "COM1";
    m_DevicePath = "\\\\.\\COM1";
    m_BaudCode = 6;
    m_ParityCode = 3;
    m_DataBitsCode = 3;
    m_StopBitsCode = 3;
    m_HandshakeCode = 2;
    m_CharacterDelay = 0;
    m_LineDelay = 0;
}

// Sets the device path and the shown name together, and only while closed, so the path can't stop
// matching the open device. Windows needs the prefixed form for ports above COM9.
bool CComPort::SetPortNumber(int n) {
    std::lock_guard lock(m_StateLock);
    if (m_State & kOpen)
        return false;
    char buffer[50];
    std::snprintf(buffer, sizeof buffer, "\\\\.\\COM%d", n);
    m_DevicePath = buffer;
    std::snprintf(buffer, sizeof buffer, "COM%d", n);
    m_PortName = buffer;
    return true;
}

// Changes the path alone; m_PortName stays. GetPortNumber goes by the path, so it returns 0 for
// one that isn't a prefixed COM name.
bool CComPort::SetDevicePath(const std::string& path) {
    std::lock_guard lock(m_StateLock);
    if (m_State & kOpen)
        return false;
    m_DevicePath = path;
    return true;
}

int CComPort::GetPortNumber() const {
    if (m_DevicePath.compare(0, kDevicePrefixLength, kDevicePrefix) != 0)
        return 0;
    // A path ending in COM12 gives 12; with no digits after the prefix, atoi gives 0.
    return std::atoi(m_DevicePath.c_str() + kDevicePrefixLength);
}

// Overwrites only the fields named here, so the caller must pass a block that already holds sound
// values for the rest. Handshake 2 and 5 are software flow control, 3 is RTS/CTS and 4 is DTR/DSR.
void CComPort::BuildDcb(platform::SerialDcb& dcb) const {
    const int handshake = m_HandshakeCode;
    dcb.baudRate = BaudCodeToRate(m_BaudCode);
    dcb.fBinary = true;
    dcb.fOutxDsrFlow = handshake == 4;
    // Under handshake 4 the driver moves DTR itself and m_Dtr has no say; RTS is treated the same
    // way under handshake 3.
    dcb.dtrControl = handshake == 4 ? platform::DTR_CONTROL_HANDSHAKE
                     : m_Dtr        ? platform::DTR_CONTROL_ENABLE
                                    : platform::DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = false;
    dcb.fTXContinueOnXoff = false;
    dcb.fOutX = dcb.fInX = handshake == 2 || handshake == 5;
    // Only handshake 5 brings its own characters; under 2 the block's own pair stays in force.
    if (handshake == 5) {
        dcb.xonChar = m_FlowStart;
        dcb.xoffChar = m_FlowStop;
    }
    dcb.fErrorChar = false;
    dcb.fOutxCtsFlow = handshake == 3;
    dcb.rtsControl = handshake == 3 ? platform::RTS_CONTROL_HANDSHAKE
                     : m_Rts        ? platform::RTS_CONTROL_ENABLE
                                    : platform::RTS_CONTROL_DISABLE;
    if (m_Callback != nullptr && m_Callback->RemovesNul())
        dcb.fNull = true;
    // If this were on, the driver would end pending reads and writes at a line error and refuse
    // new ones until the error was cleared.
    dcb.fAbortOnError = false;
    dcb.byteSize = DataBitsCodeToByteSize(m_DataBitsCode);
    dcb.parity = ParityCodeToDcb(m_ParityCode);
    dcb.stopBits = StopBitsCodeToDcb(m_StopBitsCode);
}

// Under the state lock: reads the open device's block, changes it, writes it back.
bool CComPort::ApplySetting(const std::function<void(platform::SerialDcb&)>& change) {
    // Starts from the device's current block, so settings other than the changed one survive.
    // m_Device must be set, which callers ensure by testing kOpen first.
    platform::SerialDcb dcb;
    if (!m_Device->GetState(dcb)) {
        Report(kCommGetStateFailed);
        return false;
    }
    change(dcb);
    if (!m_Device->SetState(dcb)) {
        Report(kCommSetStateFailed);
        return false;
    }
    return true;
}

// Shared path of the code setters. It refuses while a transfer runs, changes the device if the
// port is open, and stores the value only after the device took it, so the member and the line
// agree. On a closed port the value is just stored.
bool CComPort::LiveSetter(int& stored, int value, const std::function<void(platform::SerialDcb&)>& change) {
    std::lock_guard lock(m_StateLock);
    if (m_State & (kSending | kReceiving))
        return false;
    if ((m_State & kOpen) && !ApplySetting(change))
        return false;
    stored = value;
    return true;
}

bool CComPort::SetBaudCode(int code) {
    return LiveSetter(m_BaudCode, code, [code](platform::SerialDcb& d) { d.baudRate = BaudCodeToRate(code); });
}

bool CComPort::SetParityCode(int code) {
    LiveSetter(m_ParityCode, code, [code](platform::SerialDcb& d) { d.parity = ParityCodeToDcb(code); });
    return true;  // the set-up page ignores a refusal; the stored code only changes on success
}

bool CComPort::SetDataBitsCode(int code) {
    return LiveSetter(m_DataBitsCode, code,
                      [code](platform::SerialDcb& d) { d.byteSize = DataBitsCodeToByteSize(code); });
}

bool CComPort::SetStopBitsCode(int code) {
    return LiveSetter(m_StopBitsCode, code, [code](platform::SerialDcb& d) { d.stopBits = StopBitsCodeToDcb(code); });
}

bool CComPort::SetHandshakeCode(int code) {
    // Must give the same result as BuildDcb for these fields, or a port changed while open would
    // behave differently from one opened with the same code. On leaving 3 or 4, RTS or DTR goes
    // back to its stored flag.
    return LiveSetter(m_HandshakeCode, code, [this, code](platform::SerialDcb& d) {
        d.fOutX = d.fInX = code == 2 || code == 5;
        const uint8_t dtrByFlag = m_Dtr ? platform::DTR_CONTROL_ENABLE : platform::DTR_CONTROL_DISABLE;
        const uint8_t rtsByFlag = m_Rts ? platform::RTS_CONTROL_ENABLE : platform::RTS_CONTROL_DISABLE;
        d.fOutxCtsFlow = code == 3;
        d.fOutxDsrFlow = code == 4;
        d.rtsControl = code == 3 ? platform::RTS_CONTROL_HANDSHAKE : rtsByFlag;
        d.dtrControl = code == 4 ? platform::DTR_CONTROL_HANDSHAKE : dtrByFlag;
    });
}

bool CComPort::SetDtr(bool on) {
    std::lock_guard lock(m_StateLock);
    if (m_State & (kSending | kReceiving))
        return false;
    if ((m_State & kOpen) && !ApplySetting([on](platform::SerialDcb& d) {
            d.dtrControl = on ? platform::DTR_CONTROL_ENABLE : platform::DTR_CONTROL_DISABLE;
        }))
        return false;
    m_Dtr = on;
    return true;
}

bool CComPort::SetRts(bool on) {
    std::lock_guard lock(m_StateLock);
    if (m_HandshakeCode == 3)
        return false;  // the handshake drives RTS
    if (m_State & (kSending | kReceiving))
        return false;
    if ((m_State & kOpen) && !ApplySetting([on](platform::SerialDcb& d) {
            d.rtsControl = on ? platform::RTS_CONTROL_ENABLE : platform::RTS_CONTROL_DISABLE;
        }))
        return false;
    m_Rts = on;
    return true;
}

// Allowed during a send, unlike the code setters: SendPaced fetches the pair on each call, so a
// change takes effect from its next call. The lock keeps the two values together.
void CComPort::SetDelays(int characterDelay, int lineDelay) {
    std::lock_guard lock(m_StateLock);
    m_CharacterDelay = characterDelay;
    m_LineDelay = lineDelay;
}

void CComPort::GetDelays(int& characterDelay, int& lineDelay) const {
    std::lock_guard lock(m_StateLock);
    characterDelay = m_CharacterDelay;
    lineDelay = m_LineDelay;
}

// The device isn't touched here. The pair reaches it through BuildDcb under handshake 5, where
// WaitForStartCharacter also waits for the start one.
void CComPort::SetFlowCharacters(char start, char stop) {
    m_FlowStart = start;
    m_FlowStop = stop;
}

void CComPort::GetFlowCharacters(char& start, char& stop) const {
    start = m_FlowStart;
    stop = m_FlowStop;
}

void CComPort::SetTimeouts(const CComTimeouts& timeouts) {
    std::lock_guard lock(m_StateLock);
    m_Timeouts.Copy(timeouts);
}

void CComPort::GetTimeouts(CComTimeouts& timeouts) const {
    std::lock_guard lock(m_StateLock);
    timeouts.Copy(m_Timeouts);
}

// With several bits in the mask, one match is enough for true.
bool CComPort::HasState(uint32_t bit) const {
    std::lock_guard lock(m_StateLock);
    return (m_State & bit) != 0;
}

// The stored path may outlast its transfer, so it is given out only while kReceiving is set.
std::string CComPort::ReceiveFilePath() const {
    std::lock_guard lock(m_StateLock);
    return (m_State & kReceiving) != 0 ? m_ReceiveFilePath : std::string();
}

std::string CComPort::SendFilePath() const {
    std::lock_guard lock(m_StateLock);
    if ((m_State & kSending) == 0)
        return {};
    // Between conversations, or before the first file is taken, m_SendingPath can be empty while
    // files wait; the front of the queue is then the one to be sent next.
    if (!m_SendingPath.empty() || m_SendQueue.empty())
        return m_SendingPath;
    return m_SendQueue.front();
}

// Both halves must keep the same fields in the same order and widths, as the record carries no
// field names. State bits, queue and callback aren't saved.
void CComPort::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kPortRecordVersion);
        ar.WriteString(m_PortName);
        ar.WriteString(m_DevicePath);
        for (int code : {m_BaudCode, m_ParityCode, m_DataBitsCode, m_StopBitsCode, m_HandshakeCode})
            ar.WriteU32(static_cast<uint32_t>(code));
        ar.WriteBool32(m_Dtr);
        ar.WriteBool32(m_Rts);
        ar.WriteBool32(m_WaitForCnc);
        // Carried through unchanged so that loading and saving a record keeps it.
        ar.WriteU32(m_SpareValue);
        ar.WriteU32(static_cast<uint32_t>(m_CharacterDelay));
        ar.WriteU32(static_cast<uint32_t>(m_LineDelay));
        ar.WriteU8(static_cast<uint8_t>(m_FlowStart));
        ar.WriteU8(static_cast<uint8_t>(m_FlowStop));
        m_Timeouts.Serialize(ar);
        return;
    }
    const uint32_t version = ar.ReadU32();
    CheckRecordVersion(version, kPortRecordVersion);
    m_PortName = ar.ReadString();
    m_DevicePath = ar.ReadString();
    for (int* code : {&m_BaudCode, &m_ParityCode, &m_DataBitsCode, &m_StopBitsCode, &m_HandshakeCode})
        *code = static_cast<int>(ar.ReadU32());
    m_Dtr = ar.ReadBool32();
    m_Rts = ar.ReadBool32();
    m_WaitForCnc = ar.ReadBool32();
    m_SpareValue = ar.ReadU32();
    m_CharacterDelay = static_cast<int>(ar.ReadU32());
    m_LineDelay = static_cast<int>(ar.ReadU32());
    // A version 1 record ends after the delays. Reading on would take bytes of whatever follows,
    // so the flow characters and time-outs keep the values the object already has.
    if (version >= 2) {
        m_FlowStart = static_cast<char>(ar.ReadU8());
        m_FlowStop = static_cast<char>(ar.ReadU8());
        m_Timeouts.Serialize(ar);
    }
}
