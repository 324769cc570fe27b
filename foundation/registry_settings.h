#pragma once
// Per-user tuning values under HKEY_CURRENT_USER "Software\Zorvanta\DNC" and the generic registry
// readers and writers the rest of the program uses.
//
// Every value is declared once below (root, key, name, form, default); callers go through the
// accessors and never repeat a key text. The close time-outs and the viewer limit are read once
// per run, "Font Size" and "Kestrun.EXE mode" at every call, and the three switches at most
// every 5000 ms. Every value has a default that holds while it is missing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/user_interface.h"
#include "platform/registry_store.h"

using platform::RegistryRoot;

// --- Declarations -------------------------------------------------------------------------------

// A number: a DWORD or QWORD value gives its low 32 bits, any other type is read as text (at most
// 256 bytes) and converted like atol. A stored 0, like a missing value, keeps the default, and so
// does a value above maxValue (a hand-edited 2147483647 would wait for weeks or allocate for ever).
struct RegistryNumberSetting {
    RegistryRoot root;
    const char* keyPath;
    const char* valueName;
    uint32_t defaultValue;
    uint32_t maxValue = UINT32_MAX;
};

// A switch: the whole text compared without regard to case, "ON"/"YES" on and "OFF"/"NO" off;
// any other text, another type or a missing value keeps the default.
struct RegistrySwitchSetting {
    RegistryRoot root;
    const char* keyPath;
    const char* valueName;
    bool defaultValue;
};

// A text: a string value of at most 256 bytes with its terminator; anything else reads as empty.
struct RegistryTextSetting {
    RegistryRoot root;
    const char* keyPath;
    const char* valueName;
    const char* defaultValue;
};

namespace registry_settings {

inline constexpr const char kDncKey[] = "Software\\Zorvanta\\DNC";

// The longest close time-out taken from the settings: a close waits no longer than this.
inline constexpr uint32_t kMaxCloseTimeoutMs = 300000;
inline constexpr RegistryNumberSetting kComPortCloseTimeout{RegistryRoot::CurrentUser, kDncKey,
                                                            "COM Port Close Timeout", 2000, kMaxCloseTimeoutMs};
inline constexpr RegistryNumberSetting kDatabaseCloseTimeout{RegistryRoot::CurrentUser, kDncKey,
                                                             "Database Close Timeout", 15000, kMaxCloseTimeoutMs};
inline constexpr RegistryNumberSetting kServerCloseTimeout{RegistryRoot::CurrentUser, kDncKey, "Server Close Timeout",
                                                           5000, kMaxCloseTimeoutMs};
inline constexpr RegistryNumberSetting kSocketCloseTimeout{RegistryRoot::CurrentUser, kDncKey, "Socket Close Timeout",
                                                           1000, kMaxCloseTimeoutMs};
// At most 1 GiB is read into a viewer.
inline constexpr RegistryNumberSetting kFileViewMaxSizeK{RegistryRoot::CurrentUser, kDncKey, "FileViewMaxSize_K", 32,
                                                         1024 * 1024};
// Decimal text; no default (0 means not set).
inline constexpr RegistryTextSetting kFontSize{RegistryRoot::CurrentUser, kDncKey, "Font Size", ""};
// The font sizes taken from "Font Size"; any other stored size counts as not set.
inline constexpr int kMinFontSize = 4;
inline constexpr int kMaxFontSize = 500;
// KEEP or DISCARD (and SINGLE, read by the start-up); missing means DISCARD.
inline constexpr RegistryTextSetting kProtocolProcessMode{RegistryRoot::CurrentUser, kDncKey, "Kestrun.EXE mode",
                                                          "DISCARD"};
// The page the web views go to for Home and for an address-less node.
inline constexpr RegistryTextSetting kWebHomePage{RegistryRoot::CurrentUser, kDncKey, "Home Page", "about:blank"};
inline constexpr RegistrySwitchSetting kVerboseLog{RegistryRoot::CurrentUser, kDncKey, "verboselog", false};
inline constexpr RegistrySwitchSetting kWriteAsV11{RegistryRoot::CurrentUser, kDncKey, "writeasv11", false};
inline constexpr RegistrySwitchSetting kWriteZXPXML{RegistryRoot::CurrentUser, kDncKey, "writeZXPXML", false};

// How long a switch's last reading stays valid.
inline constexpr uint64_t kSwitchRefreshMs = 5000;

}  // namespace registry_settings

// --- Setting accessors ----------------------------------------------------------------------

// Milliseconds (read once per run).
uint32_t GetComPortCloseTimeout();
uint32_t GetDatabaseCloseTimeout();
uint32_t GetServerCloseTimeout();
uint32_t GetSocketCloseTimeout();
// KiB a file viewer shows before cutting the file (read once per run).
uint32_t GetFileViewMaxSizeK();

// The stored font size when it is a number from kMinFontSize to kMaxFontSize, else 0 (not set).
int GetFontSizeSetting();
// Stores the size as decimal text; the key must already exist. 0 on success, 1 on failure.
int SetFontSizeSetting(int size);

// The stored home page of the web views; its default while unset or empty (read at every call).
std::string GetWebHomePage();

// True when a protocol hosted in a Kestrun process is finalized right after it is closed.
bool IsProtocolProcessDiscardMode();

// Switches, re-read at most every 5000 ms.
bool IsVerboseLogEnabled();
bool IsWriteAsV11Enabled();
bool IsWriteZXPXMLEnabled();

// --- Generic registry functions (over the process-wide registry store) ----------------------

// The raw bytes of a value of any type; false when the key or value is missing or the value is
// larger than bufferSize.
bool ReadRegistryValue(RegistryRoot root, std::string_view subKey, std::string_view valueName,
                       std::vector<uint8_t>& buffer, size_t bufferSize);
// The same through the 64-bit view (one and the same store here).
bool ReadRegistryValue64(RegistryRoot root, std::string_view subKey, std::string_view valueName,
                         std::vector<uint8_t>& buffer, size_t bufferSize);
// The number form; 0 when missing.
uint32_t ReadRegistryNumber(RegistryRoot root, std::string_view subKey, std::string_view valueName);
// The text form under HKEY_CURRENT_USER; empty when missing.
std::string ReadRegistryText(std::string_view subKey, std::string_view valueName);
// The switch form under HKEY_CURRENT_USER.
bool ReadRegistryFlag(std::string_view subKey, std::string_view valueName, bool defaultValue);
// Writes a string value, creating the key when it is missing; false when either fails.
bool WriteRegistryText(RegistryRoot root, std::string_view subKey, std::string_view valueName, std::string_view text);
// WriteRegistryText under HKEY_CURRENT_USER; 0 on success, 1 on failure.
int WriteRegistryUserText(std::string_view subKey, std::string_view valueName, std::string_view text);
// Creates or opens a key under HKEY_CURRENT_USER: 1 created, 2 existed, 0 on failure.
int CreateRegistryKey(std::string_view subKey);

// Tells the user of each settings file refused for its size, naming the file (a message box).
void TellOfRefusedSettingsFiles(IUserInterface& ui);

// Reads of declared values.
uint32_t ReadRegistryNumber(const RegistryNumberSetting& setting);
bool ReadRegistryFlag(const RegistrySwitchSetting& setting);
std::string ReadRegistryText(const RegistryTextSetting& setting);

// --- Tests ------------------------------------------------------------------------------------

// The 64-bit millisecond clock the switches use (nullptr: the system's tick count).
using RegistrySettingsClock = uint64_t (*)();
void SetRegistrySettingsClockForTesting(RegistrySettingsClock clock);
// Forgets every cached reading (the time-outs are read again, the switches start over).
void ResetRegistrySettingsCacheForTesting();
