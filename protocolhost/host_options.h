#pragma once
// Kestrun's command line and the mode value it shares with the workstation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr uint32_t kDefaultTimeoutMs = 5000;
inline constexpr const char* kPipePrefix = "\\\\.\\pipe\\";

struct HostOptions {
    std::string pipeName;  // with the "\\.\pipe\" prefix
    std::string dllPath;   // handed to the loader unchanged
    uint32_t defaultTimeoutMs = kDefaultTimeoutMs;
};

// Option pairs from argv[1]: "--pipe" NAME, "--DLL" PATH, "--timeout" MS (exact words, case
// included; a later repetition replaces the earlier value). False for an unknown word, an option
// without its value, an empty pipe name or a time-out that reads as 0; `why` then names the
// argument at fault (left empty for no arguments at all and for a request for help).
bool ParseCommandLine(int argc, const char* const* argv, HostOptions& options, std::string* why = nullptr);

// What Kestrun says on standard error at its start when it will not be able to serve: no plug-in
// named, or a path to one that is not there (empty when nothing is seen to be wrong yet; a name
// without "/" is the loader's to find).
std::string UnservablePluginText(const std::string& dllPath);

// The C library's unsigned conversion as a 32-bit program sees it: leading blanks and a sign
// accepted, reading stops at the first non-digit, a value above 0xFFFFFFFF gives 0xFFFFFFFF,
// a negative value wraps.
uint32_t ReadUnsigned32(const char* text);

// What Kestrun prints on standard error for a command line it cannot use (no argument, --help,
// -h, an unknown word, a missing value).
const char* KestrunUsageText();

// "\\.\pipe\" + name, unless the name already begins with that prefix (case-sensitive test).
std::string MakePipeName(std::string_view name);

// The host's reading of the mode value.
struct HostMode {
    bool debug = false;   // no watchdog
    bool discard = true;  // close ends the host
};

// The value itself is declared once for both programs: registry_settings::kProtocolProcessMode.
inline constexpr size_t kHostModeBufferSize = 256;

// Upper-cases the text and looks for "DEBUG", "KEEP" and "DISCARD" anywhere in it; a text that
// does not fit the 256-byte buffer counts as empty.
HostMode ParseHostMode(std::string_view value);

// Reads the value from the registry store shared with the workstation (missing or not a
// string: empty).
HostMode ReadHostMode();
