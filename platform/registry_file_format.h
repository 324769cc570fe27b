// The text form of one registry root, in the style of REGEDIT4 files:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Zorvanta\DNC]
//   "Font Size"="12"
//   "Socket Close Timeout"=dword:000003e8
//   "Big"=hex(b):00,10,00,00,00,00,00,00
//   "Blob"=hex:01,02,ff
//   @="the key's default value"
//
// Every key is written as a section, also keys without values, so key existence survives.
// Strings escape "\" and '"' with a backslash, and control bytes as \n, \r, \t or \xHH.
// Reading never fails: a line that cannot be understood is skipped and reported, so damage
// reads as missing values or keys.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/registry_store.h"
#include "platform/registry_tree.h"

namespace platform {

// Called once for each line that was skipped (1-based line number, a short reason).
using RegistryDamageReport = std::function<void(size_t lineNumber, const std::string& reason)>;

RegistryTree ParseRegistryText(std::string_view text, RegistryRoot root, const RegistryDamageReport& report);
std::string FormatRegistryText(const RegistryTree& tree, RegistryRoot root);

}  // namespace platform
