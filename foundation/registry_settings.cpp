/*
 * Reads and writes program settings in the platform's registry store and turns missing or unusable
 * values into defaults. Reads pass through the local ReadValue, and typed functions above it
 * interpret the bytes. Close timeouts and the file view limit are cached for the whole run, log
 * and format switches are re-read after an interval, and the font size, home page and process mode
 * are read on each call. The caches are atomics shared by all threads, and a registered reset
 * empties them between tests.
 */
#include "foundation/registry_settings.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>

#include "foundation/process_state.h"
#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "platform/deadline.h"
#include "resources/window_strings.h"

namespace {

using platform::RegistryValue;
using platform::RegistryValueType;

constexpr size_t kTextLimit = 256;  // bytes of a text value, terminator included

// Null means the platform's tick count; tests put their own function here to move time forward.
std::atomic<RegistrySettingsClock> g_clock{nullptr};

uint64_t NowMs() {
    const RegistrySettingsClock clock = g_clock.load();
    return clock != nullptr ? clock() : platform::TickCount64Ms();
}

// A missing store and any non-zero result both give false, so callers cannot tell an absent value
// from a failed read.
bool ReadValue(RegistryRoot root, std::string_view subKey, std::string_view valueName, RegistryValue& value) {
    auto store = platform::DefaultRegistryStore();
    return store && store->ReadValue(root, subKey, valueName, value) == 0;
}

// The text of a string value of at most kTextLimit bytes; empty for anything else.
std::string TextOf(const RegistryValue& value) {
    // A text over the limit is dropped whole, not cut; one of exactly kTextLimit bytes is still
    // taken.
    if (value.Type() != RegistryValueType::String || value.RawBytes().size() > kTextLimit)
        return std::string();
    return value.AsString().value_or(std::string());
}

// A number read once per run: -1 until read.
uint32_t CachedNumber(std::atomic<int64_t>& cache, const RegistryNumberSetting& setting) {
    // The cache is wider than the setting, so -1 cannot collide with a real value: even 4294967295
    // is stored as a positive number. Two threads that both find -1 each read the registry, and
    // the later store stays.
    int64_t value = cache.load();
    if (value < 0) {
        value = setting.defaultValue;
        // ReadRegistryNumber gives 0 for a missing value, so a stored 0 also means the default. A
        // value above maxValue is not lowered to it: with a maximum of 100, a stored 500 gives the
        // default.
        if (const uint32_t stored = ReadRegistryNumber(setting); stored != 0 && stored <= setting.maxValue)
            value = stored;
        cache.store(value);
    }
    return static_cast<uint32_t>(value);
}

// value starts as off, and that answers until the first reading, whatever default the setting
// itself names.
struct SwitchCache {
    std::atomic<int> value{0};
    std::atomic<uint64_t> lastRead{0};
};

// A switch re-read only when more than kSwitchRefreshMs have passed since the last reading. The
// last reading starts at 0, so right after the system started the cached default answers.
bool CachedSwitch(SwitchCache& cache, const RegistrySwitchSetting& setting) {
    const uint64_t now = NowMs();
    // A reading made at time t answers up to and including t + kSwitchRefreshMs. Adding to the old
    // time rather than subtracting from now avoids a wrap if now is the smaller one.
    if (now <= cache.lastRead.load() + registry_settings::kSwitchRefreshMs)
        return cache.value.load() != 0;
    const bool value = ReadRegistryFlag(setting);
    // Stored before the time, so a thread that sees the new lastRead also sees the new value and
    // not the one from before.
    cache.value.store(value ? 1 : 0);
    cache.lastRead.store(now);
    return value;
}

std::atomic<int64_t> g_comPortCloseTimeout{-1};
std::atomic<int64_t> g_databaseCloseTimeout{-1};
std::atomic<int64_t> g_serverCloseTimeout{-1};
std::atomic<int64_t> g_socketCloseTimeout{-1};
std::atomic<int64_t> g_fileViewMaxSizeK{-1};
SwitchCache g_verboseLog;
SwitchCache g_writeAsV11;
SwitchCache g_writeZXPXML;

}  // namespace

// --- Generic functions --------------------------------------------------------------------------

bool ReadRegistryValue(RegistryRoot root, std::string_view subKey, std::string_view valueName,
                       std::vector<uint8_t>& buffer, size_t bufferSize) {
    RegistryValue value;
    if (!ReadValue(root, subKey, valueName, value))
        return false;
    // bufferSize is a limit, not a size to fill: a larger value fails as a whole. On any failure
    // buffer keeps its former content.
    if (value.RawBytes().size() > bufferSize)
        return false;
    buffer = value.RawBytes();
    return true;
}

bool ReadRegistryValue64(RegistryRoot root, std::string_view subKey, std::string_view valueName,
                         std::vector<uint8_t>& buffer, size_t bufferSize) {
    // The store has a single view, so the 64-bit form gives the same answer as the plain one.
    return ReadRegistryValue(root, subKey, valueName, buffer, bufferSize);
}

uint32_t ReadRegistryNumber(RegistryRoot root, std::string_view subKey, std::string_view valueName) {
    RegistryValue value;
    if (!ReadValue(root, subKey, valueName, value))
        return 0;
    if (value.Type() == RegistryValueType::Dword)
        return value.AsDword().value_or(0);
    // Keeps the low 32 bits: a stored 4294967297 is returned as 1.
    if (value.Type() == RegistryValueType::Qword)
        return static_cast<uint32_t>(value.AsQword().value_or(0));
    // Any other type is read as text: leading blanks, a sign and decimal digits, as atol takes them.
    if (value.RawBytes().size() > kTextLimit)
        return 0;
    const std::string text(value.RawBytes().begin(), value.RawBytes().end());
    // Parsing stops at the first character that is no digit, so " 42ms" gives 42 and a text
    // without digits gives 0. A negative number wraps: "-1" becomes 4294967295, which CachedNumber
    // then checks against the setting's maximum.
    return static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Looks under the current user only. Missing, too long, not a string and really empty all come
// back as an empty text.
std::string ReadRegistryText(std::string_view subKey, std::string_view valueName) {
    RegistryValue value;
    if (!ReadValue(RegistryRoot::CurrentUser, subKey, valueName, value))
        return std::string();
    return TextOf(value);
}

bool ReadRegistryFlag(std::string_view subKey, std::string_view valueName, bool defaultValue) {
    RegistryValue value;
    if (!ReadValue(RegistryRoot::CurrentUser, subKey, valueName, value))
        return defaultValue;
    if (value.Type() != RegistryValueType::String || value.RawBytes().size() > kTextLimit)
        return defaultValue;
    const std::string text = value.AsString().value_or(std::string());
    // Only these four words count, in any case and without blanks around them. Anything else, such
    // as "1" or "TRUE", leaves the default in force.
    if (EqualsNoCase(text, "ON") || EqualsNoCase(text, "YES"))
        return true;
    if (EqualsNoCase(text, "OFF") || EqualsNoCase(text, "NO"))
        return false;
    return defaultValue;
}

bool WriteRegistryText(RegistryRoot root, std::string_view subKey, std::string_view valueName, std::string_view text) {
    auto store = platform::DefaultRegistryStore();
    // A setting changed before anything else was stored (a new account) makes its key: refusing
    // would lose the change.
    if (!store || store->CreateKey(root, subKey) != 0)
        return false;
    return store->WriteValue(root, subKey, valueName, RegistryValue::String(text)) == 0;
}

int WriteRegistryUserText(std::string_view subKey, std::string_view valueName, std::string_view text) {
    // Turns success into 0 and failure into 1, the opposite sense of the bool it wraps.
    return WriteRegistryText(RegistryRoot::CurrentUser, subKey, valueName, text) ? 0 : 1;
}

// Returns 0 on failure, 1 when the key was made and 2 when it was already there.
int CreateRegistryKey(std::string_view subKey) {
    auto store = platform::DefaultRegistryStore();
    if (!store)
        return 0;
    if (store->KeyExists(RegistryRoot::CurrentUser, subKey))
        return 2;
    bool created = false;
    const uint32_t result = store->CreateKey(RegistryRoot::CurrentUser, subKey, &created);
    if (result != 0)
        return 0;
    // If another process makes the key between the check above and this call, created tells so and
    // the answer is still 2.
    return created ? 1 : 2;
}

uint32_t ReadRegistryNumber(const RegistryNumberSetting& setting) {
    return ReadRegistryNumber(setting.root, setting.keyPath, setting.valueName);
}

bool ReadRegistryFlag(const RegistrySwitchSetting& setting) {
    // The switch form is defined under HKEY_CURRENT_USER, where every switch lives.
    return ReadRegistryFlag(setting.keyPath, setting.valueName, setting.defaultValue);
}

std::string ReadRegistryText(const RegistryTextSetting& setting) {
    return ReadRegistryText(setting.keyPath, setting.valueName);
}

// --- Settings -------------------------------------------------------------------------------

uint32_t GetComPortCloseTimeout() {
    return CachedNumber(g_comPortCloseTimeout, registry_settings::kComPortCloseTimeout);
}
uint32_t GetDatabaseCloseTimeout() {
    return CachedNumber(g_databaseCloseTimeout, registry_settings::kDatabaseCloseTimeout);
}
uint32_t GetServerCloseTimeout() { return CachedNumber(g_serverCloseTimeout, registry_settings::kServerCloseTimeout); }
uint32_t GetSocketCloseTimeout() { return CachedNumber(g_socketCloseTimeout, registry_settings::kSocketCloseTimeout); }
uint32_t GetFileViewMaxSizeK() { return CachedNumber(g_fileViewMaxSizeK, registry_settings::kFileViewMaxSizeK); }

int GetFontSizeSetting() {
    const std::string text = ReadRegistryText(registry_settings::kFontSize);
    // 0 stands for no usable size, whether the setting is missing, unreadable or out of range.
    if (text.empty())
        return 0;
    // Read as atol reads it, then held to the sizes a viewer can draw ("2147483647" is no size).
    const long size = std::strtol(text.c_str(), nullptr, 10);
    return size >= registry_settings::kMinFontSize && size <= registry_settings::kMaxFontSize ? static_cast<int>(size)
                                                                                              : 0;
}

int SetFontSizeSetting(int size) {
    const auto& setting = registry_settings::kFontSize;
    // The size is stored as given; the range is applied when GetFontSizeSetting reads it back.
    return WriteRegistryText(setting.root, setting.keyPath, setting.valueName, std::to_string(size)) ? 0 : 1;
}

std::string GetWebHomePage() {
    const std::string page = ReadRegistryText(registry_settings::kWebHomePage);
    // A stored empty text counts as not set, so the default page cannot be switched off by
    // emptying the value.
    return page.empty() ? std::string(registry_settings::kWebHomePage.defaultValue) : page;
}

bool IsProtocolProcessDiscardMode() {
    std::string mode = ReadRegistryText(registry_settings::kProtocolProcessMode);
    // toupper is undefined for negative values, and char may be signed, hence the cast for bytes
    // above 127.
    for (char& c : mode)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool discard = true;
    if (mode.find("KEEP") != std::string::npos)
        discard = false;
    // Tested last so that DISCARD wins when both words occur: "KEEP,DISCARD" gives true. The words
    // may stand anywhere in the text, and with neither of them the answer is true too.
    if (mode.find("DISCARD") != std::string::npos)
        discard = true;
    return discard;
}

bool IsVerboseLogEnabled() { return CachedSwitch(g_verboseLog, registry_settings::kVerboseLog); }
bool IsWriteAsV11Enabled() { return CachedSwitch(g_writeAsV11, registry_settings::kWriteAsV11); }
bool IsWriteZXPXMLEnabled() { return CachedSwitch(g_writeZXPXML, registry_settings::kWriteZXPXML); }

// --- Tests --------------------------------------------------------------------------------------

void SetRegistrySettingsClockForTesting(RegistrySettingsClock clock) { g_clock.store(clock); }

// Puts each cache back to its starting value: numbers to -1, so the next call reads them, and
// switches to off with a last reading at 0. A clock set for testing stays in place.
void ResetRegistrySettingsCacheForTesting() {
    for (auto* cache : {&g_comPortCloseTimeout, &g_databaseCloseTimeout, &g_serverCloseTimeout, &g_socketCloseTimeout,
                        &g_fileViewMaxSizeK}) {
        cache->store(-1);
    }
    for (SwitchCache* cache : {&g_verboseLog, &g_writeAsV11, &g_writeZXPXML}) {
        cache->value.store(0);
        cache->lastRead.store(0);
    }
}

namespace {
// Makes ResetProcessState clear these caches too; otherwise a number cached in one test would
// still answer in the next.
const ProcessStateReset g_ResetRegistryCache("registry settings cache", ResetRegistrySettingsCacheForTesting);
}  // namespace

// Shows one warning for each root whose settings file the store refused for its size, the user's
// before the machine's. An empty name means that root had no refusal.
void TellOfRefusedSettingsFiles(IUserInterface& ui) {
    auto store = platform::DefaultRegistryStore();
    if (!store)
        return;
    for (const RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
        const std::string file = store->RefusedLargeFile(root);
        if (file.empty())
            continue;
        MessageBoxRequest box;
        box.stringId = window_string::kSettingsFileTooLarge;
        // The limit is held in bytes; the shift by 20 turns it into whole mebibytes for the
        // message, so 1048576 would read as 1.
        box.text = FormatResourceString(window_string::kSettingsFileTooLarge,
                                        {DisplayName(file), std::to_string(platform::kRegistryMaxFileSize >> 20)});
        box.type = MB_OK | MB_ICONWARNING;
        ui.ShowMessageBox(box);
    }
}
