// The keys and values of one registry root held in memory: the model both registry backends
// work on. Key paths are matched without regard to ASCII case; the map is keyed by the folded
// path, so iteration is in case-insensitive path order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry_store.h"

namespace platform {

// The registry's own limits. Beyond them a key or value is refused (87 from the store, a damaged
// line in a file): a key nested deeper costs memory with the square of its depth, since every
// level holds its whole path.
inline constexpr size_t kRegistryMaxKeyDepth = 512;
inline constexpr size_t kRegistryMaxKeyNameLength = 255;  // characters of one level's name
inline constexpr size_t kRegistryMaxValueNameLength = 16383;
inline constexpr size_t kRegistryMaxValueSize = size_t{1} << 20;  // bytes of data

// Splits a key path at backslashes, dropping empty parts ("\A\\B\" is "A\B"). False for a path
// holding control characters (they could not be stored) or beyond the limits above; `problem`
// (may be null) then says which.
bool NormalizeRegistryKeyPath(std::string_view path, std::string& normalized, std::string* problem = nullptr);
// Why a value's name or data is beyond the limits above; empty when it is within them.
std::string RegistryValueLimitProblem(std::string_view name, const RegistryValue& value);
std::string FoldRegistryName(std::string_view name);

class RegistryTree {
public:
    struct Key {
        std::string path;  // as first created ("" for the root)
        std::vector<RegistryNamedValue> values;
        // Folded value name -> position in `values`, so a key of many values is read in linear time.
        std::unordered_map<std::string, size_t> positions;
    };

    RegistryTree();

    // All functions take normalized paths.
    bool KeyExists(const std::string& path) const;
    // Creates the key and its parents; true when the key was new.
    bool CreateKey(const std::string& path);
    // Removes the key and everything below it; false when missing (or the root).
    bool DeleteKey(const std::string& path);

    const Key* FindKey(const std::string& path) const;
    const RegistryValue* FindValue(const std::string& path, std::string_view name) const;
    // False when the key is missing.
    bool SetValue(const std::string& path, std::string_view name, const RegistryValue& value);
    bool RemoveValue(const std::string& path, std::string_view name);
    std::vector<std::string> SubKeyNames(const std::string& path) const;

    // Every key, the root first, parents before children.
    const std::map<std::string, Key>& Keys() const { return m_Keys; }

    bool operator==(const RegistryTree& other) const;

private:
    Key* FindKeyMutable(const std::string& path);
    std::map<std::string, Key> m_Keys;
};

}  // namespace platform
