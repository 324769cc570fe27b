#pragma once
// The owner of a serial port: receives every notification and status code of the port, and holds
// the per-machine settings the port and the remote mode read (framing strings, folders, remote
// commands, constants, start-up actions, character translation).

#include <array>
#include <cstdint>
#include <string>

// Character flags: receive side.
inline constexpr uint32_t kCharReceiveRemoveCr = 0x001;
inline constexpr uint32_t kCharReceiveRemoveLf = 0x002;
inline constexpr uint32_t kCharReceiveAddLfAfterCr = 0x004;
inline constexpr uint32_t kCharReceiveAddCrBeforeLf = 0x008;
inline constexpr uint32_t kCharReceiveMask = 0x00F;
// Send side.
inline constexpr uint32_t kCharSendRemoveCr = 0x010;
inline constexpr uint32_t kCharSendRemoveLf = 0x020;
inline constexpr uint32_t kCharSendAddLfAfterCr = 0x040;
inline constexpr uint32_t kCharSendAddCrBeforeLf = 0x080;
// NUL bytes dropped on receive.
inline constexpr uint32_t kCharRemoveNul = 0x100;

// Start-up flags.
inline constexpr uint32_t kStartupRemoteMode = 1;
inline constexpr uint32_t kStartupReceiveFile = 2;
inline constexpr uint32_t kStartupSendFile = 4;

class CComCallback {
public:
    CComCallback() = default;
    virtual ~CComCallback() = default;

    // The 16 strings of the machine record, in record order.
    std::string RemoteCommentStart = "(";
    std::string RemoteCommentEnd = ")";
    std::string LineSendStart;
    std::string LineSendEnd;
    std::string ConversationSendStart;
    std::string ConversationSendEnd;
    std::string ConversationReceiveStart;
    std::string ConversationReceiveEnd;
    std::string ProgramSendStart;
    std::string ProgramSendEnd;
    std::string ProgramReceiveStart;
    std::string ProgramReceiveEnd;
    std::string ReceiveFileDirectory;
    std::string SendFileDirectory;
    std::string RemoteCancelSendCommand = "CANCEL";
    std::string RemoteSendCommand = "LOAD";

    uint32_t RemoteSendDelay = 10000;      // ms
    uint32_t RemoteProgramLength = 10;     // lines; 0 never
    uint32_t RemoteCommandTimeout = 1000;  // ms; 0 never
    uint32_t StartupFlags = 0;
    std::string StartupSendFile;
    std::string StartupReceiveFile;
    uint32_t CharacterFlags = 0;
    std::string IncrementSend;
    uint32_t IncrementSendNumberLines = 0;
    std::string RemoteReceiveCommand = "SAVE";
    uint32_t ReceiveFileTimeout = 10000;  // ms; 0 never
    uint32_t SendCancelNumberBytes = 0;
    uint32_t SendCancelTimeout = 0;  // ms

    std::array<std::string*, 16> CallbackStrings();

    bool HasReceiveTranslation() const { return (CharacterFlags & kCharReceiveMask) != 0; }
    bool RemovesNul() const { return (CharacterFlags & kCharRemoveNul) != 0; }

    // Notifications, all empty here.
    virtual void OnReadStart(const std::string& receiveFilePath) { (void)receiveFilePath; }
    virtual void OnReadData(uint32_t position, uint32_t count, uint32_t milliseconds, const uint8_t* data) {
        (void)position, (void)count, (void)milliseconds, (void)data;
    }
    virtual void OnReadIdle() {}
    virtual void OnReadEnd() {}
    virtual void OnWriteStart(const std::string& path, uint32_t size) { (void)path, (void)size; }
    virtual void OnWriteData(uint32_t position, uint32_t count, uint32_t milliseconds, const uint8_t* data) {
        (void)position, (void)count, (void)milliseconds, (void)data;
    }
    virtual void OnWriteEnd() {}
    virtual void OnPortEvent(int code, const char* text) { (void)code, (void)text; }
};
