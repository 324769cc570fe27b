#pragma once
// One RS-232 port of a shop-floor machine: its line settings and their stored codes, the device,
// a receive thread and a send thread that may run at the same time, and the queue of files to
// send. Every step is reported to the owner (CComCallback) as a status code; the port never
// shows anything itself.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/archive.h"
#include "platform/event.h"
#include "platform/serial_device.h"
#include "platform/worker_thread.h"
#include "shopfloor/com_timeouts.h"

class CComCallback;

// Stored line-setting codes -> device values.
uint32_t BaudCodeToRate(int code);
uint8_t ParityCodeToDcb(int code);
uint8_t DataBitsCodeToByteSize(int code);
uint8_t StopBitsCodeToDcb(int code);

// Line state of a send: at a line start, a line end already sent, lines sent.
struct SendLineState {
    bool atLineStart = true;
    bool lineEndSent = false;
    uint32_t lineCount = 0;
};

class CComPort {
public:
    enum PortState : uint32_t { kOpen = 1, kSending = 2, kReceiving = 4 };
    // Bytes of each direction's buffer: a tty reports no queue size.
    static constexpr size_t kBufferSize = 2048;

    // Opens the device a port path names; tests hand in fakes or pseudo-terminals.
    using DeviceOpener = std::function<std::unique_ptr<platform::SerialDevice>(const std::string& portPath)>;

    CComPort();
    ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // ---- Settings ------------------------------------------------------------------------------
    void SetDefaults();
    bool SetPortNumber(int n);
    int GetPortNumber() const;
    const std::string& GetPortName() const { return m_PortName; }
    const std::string& GetDevicePath() const { return m_DevicePath; }
    // Any device path (a tty path, or "\\.\COMn"); for tests and configuration.
    bool SetDevicePath(const std::string& path);

    bool SetBaudCode(int code);
    bool SetParityCode(int code);
    bool SetDataBitsCode(int code);
    bool SetStopBitsCode(int code);
    bool SetHandshakeCode(int code);
    bool SetDtr(bool on);
    bool SetRts(bool on);
    void SetWaitForCnc(bool wait) { m_WaitForCnc = wait; }
    void SetDelays(int characterDelay, int lineDelay);
    void SetFlowCharacters(char start, char stop);
    void SetTimeouts(const CComTimeouts& timeouts);
    void SetCallback(CComCallback* callback) { m_Callback = callback; }

    int GetBaudCode() const { return m_BaudCode; }
    int GetParityCode() const { return m_ParityCode; }
    int GetDataBitsCode() const { return m_DataBitsCode; }
    int GetStopBitsCode() const { return m_StopBitsCode; }
    int GetHandshakeCode() const { return m_HandshakeCode; }
    bool GetRts() const { return m_Rts; }
    bool GetDtr() const { return m_Dtr; }
    bool GetWaitForCnc() const { return m_WaitForCnc; }
    void GetDelays(int& characterDelay, int& lineDelay) const;
    void GetFlowCharacters(char& start, char& stop) const;
    void GetTimeouts(CComTimeouts& timeouts) const;
    CComCallback* GetCallback() const { return m_Callback; }

    // The device control block the settings give, starting from the device's own.
    void BuildDcb(platform::SerialDcb& dcb) const;

    bool IsOpen() const { return HasState(kOpen); }
    bool IsReceiving() const { return HasState(kReceiving); }
    bool IsSending() const { return HasState(kSending); }
    // The file the receive under way writes, named from its start (empty: no receive, or one into
    // no file, as the terminal's).
    std::string ReceiveFilePath() const;
    // The file the send under way is sending or, before it takes one, will send first.
    std::string SendFilePath() const;

    // Port record: version 2, names, codes, flags, delays, flow characters, time-out record.
    void Serialize(platform::Archive& ar);

    // ---- Driver --------------------------------------------------------------------------------
    bool Open();
    void Close();
    bool StartReceive(const std::string& receiveFilePath);
    void CancelReceive();
    bool SendFile(const std::string& path);
    void CancelSend();
    bool SendText(const std::string& text);

    // Waits up to ms for a request to stop the receive thread; true when one came.
    bool WaitForReceiveStop(uint32_t ms) const { return m_StopReceiveEvent.Wait(ms) == platform::kWaitObject0; }

    void SetDeviceOpener(DeviceOpener opener) { m_OpenDevice = std::move(opener); }

private:
    bool HasState(uint32_t bit) const;
    void Report(int code, const char* text = nullptr) const;
    void Report(int code, const std::string& text) const { Report(code, text.c_str()); }
    // The device the reports name: the path the port opens on this system, not "\\.\COMn".
    std::string DeviceName() const;
    bool ApplySetting(const std::function<void(platform::SerialDcb&)>& change);
    bool LiveSetter(int& stored, int value, const std::function<void(platform::SerialDcb&)>& change);

    // Device side (com_port_device.cpp).
    bool OpenDevice();
    void CloseDevice();
    void CloseWhenLast();  // under the state lock, at the end of a thread
    void Purge(uint32_t flags);
    bool CheckLineErrors();
    void ReportLineErrors(uint32_t errors);
    void ResumeTransmission();
    bool StartThread(platform::WorkerThread& slot, std::function<uint32_t()> body, const char* name);
    void StopThread(platform::WorkerThread& slot, const platform::Event& stopEvent, uint32_t purgeFlags,
                    uint32_t stopWait, uint32_t stateBit);

    // Send side (com_port_send.cpp).
    uint32_t SendThreadProc();
    bool WaitForStartCharacter(const std::function<void()>& announce);
    bool ReadUntilCharacter(char character);
    bool SendBlock(const uint8_t* block, size_t length, bool translate, SendLineState& line);
    bool SendTranslated(const uint8_t* block, size_t length, SendLineState& line);
    bool SendPaced(const uint8_t* data, size_t count);
    bool SendString(const std::string& text) {
        return SendPaced(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    bool WriteBytes(const uint8_t* data, size_t count);
    void WaitMilliseconds(uint32_t ms);
    bool TranslationWanted() const;

    // Receive side (com_port_receive.cpp).
    uint32_t ReceiveThreadProc();

public:
    // Receive translation of the unread rest of a block into out: consumed and produced bytes.
    static void TranslateReceived(uint32_t flags, const uint8_t* block, size_t length, uint8_t* out, size_t outSize,
                                  size_t& consumed, size_t& produced);

private:
    mutable std::recursive_mutex m_StateLock;
    uint32_t m_State = 0;
    std::string m_PortName;
    std::string m_DevicePath;
    int m_BaudCode = 6;
    int m_ParityCode = 3;
    int m_DataBitsCode = 3;
    int m_StopBitsCode = 3;
    int m_HandshakeCode = 2;
    CComCallback* m_Callback = nullptr;
    bool m_Dtr = true;
    bool m_Rts = true;
    bool m_WaitForCnc = false;
    platform::Event m_SendCancelEvent{platform::EventReset::Manual};
    platform::Event m_StopReceiveEvent{platform::EventReset::Manual};
    uint32_t m_SpareValue = 5000;
    int m_CharacterDelay = 0;
    int m_LineDelay = 0;
    uint32_t m_SendBytesLeft = 0;
    bool m_SendCancelArmed = false;
    std::string m_ReceiveFilePath;
    std::deque<std::string> m_SendQueue;
    std::string m_SendingPath;  // the file the send thread took last in this conversation
    platform::WorkerThread m_ReceiveThread;
    platform::WorkerThread m_SendThread;
    std::shared_ptr<platform::SerialDevice> m_Device;
    CComTimeouts m_Timeouts;
    char m_FlowStart = 0x12;
    char m_FlowStop = 0x14;
    platform::SerialDcb m_SavedDcb;
    bool m_SavedDcbValid = false;
    std::mutex m_IoLock;
    DeviceOpener m_OpenDevice;
    std::string m_TranslatedOut;  // send thread only
};
