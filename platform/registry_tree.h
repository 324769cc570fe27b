// The keys and values of one registry root held in memory: the model both registry backends
// work on. Key paths are matched without regard to ASCII case.
//
// The keys form a tree in which every key holds only its own level's name: a key's path is
// built when asked for, so memory stays linear in what was read however deep the keys go.
// Every key also has a number (its id), kept by a copy of the tree, so a file's layout can
// refer to its keys without holding their paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry_store.h"

namespace platform {

// The registry's own limits. Beyond them a key or value is refused (87 from the store, a damaged
// line in a file).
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

// Orders names as their folded forms would order.
struct RegistryNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

class RegistryTree {
public:
    using KeyId = size_t;
    static constexpr KeyId kNoKey = static_cast<KeyId>(-1);

    class Key {
    public:
        const std::string& Name() const { return m_Name; }  // this level's name as first created
        KeyId Id() const { return m_Id; }
        const Key* Parent() const { return m_Parent; }
        const std::vector<RegistryNamedValue>& Values() const { return m_Values; }
        const RegistryValue* FindValue(std::string_view name) const;
        // The value with its name as stored.
        const RegistryNamedValue* FindEntry(std::string_view name) const;
        // The sub-keys in folded name order.
        const std::map<std::string_view, std::unique_ptr<Key>, RegistryNameLess>& Children() const {
            return m_Children;
        }
        // The whole path from the root ("" for the root).
        std::string Path() const;

    private:
        friend class RegistryTree;
        static constexpr size_t kNoPosition = static_cast<size_t>(-1);
        size_t PositionOf(std::string_view name) const;
        void IndexValues();

        std::string m_Name;
        KeyId m_Id = 0;
        Key* m_Parent = nullptr;
        // Keyed by views of the children's own names.
        std::map<std::string_view, std::unique_ptr<Key>, RegistryNameLess> m_Children;
        std::vector<RegistryNamedValue> m_Values;
        // Folded value name -> position in `values`, made once a key has many values, so a key
        // of many values is read in linear time.
        std::unique_ptr<std::unordered_map<std::string, size_t>> m_Positions;
    };

    RegistryTree();
    RegistryTree(const RegistryTree& other);
    RegistryTree& operator=(const RegistryTree& other);
    RegistryTree(RegistryTree&& other) noexcept;
    RegistryTree& operator=(RegistryTree&& other) noexcept;
    ~RegistryTree();

    // All functions take normalized paths.
    bool KeyExists(std::string_view path) const { return FindKey(path) != nullptr; }
    // Creates the key and its parents; true when the key was new.
    bool CreateKey(std::string_view path);
    // Removes the key and everything below it; false when missing (or the root).
    bool DeleteKey(std::string_view path);

    const Key* FindKey(std::string_view path) const;
    // The key of that id; null when it was deleted (or never made in this tree's history).
    const Key* FindKey(KeyId id) const { return id < m_ById.size() ? m_ById[id] : nullptr; }
    const Key& Root() const { return *m_Root; }
    const RegistryValue* FindValue(std::string_view path, std::string_view name) const;
    // False when the key is missing.
    bool SetValue(std::string_view path, std::string_view name, const RegistryValue& value);
    bool RemoveValue(std::string_view path, std::string_view name);
    std::vector<std::string> SubKeyNames(std::string_view path) const;

    // Keys, the root included.
    size_t KeyCount() const { return m_Count; }
    // Calls visit with every key and its path: the root first, parents before children, siblings
    // in folded name order. The path is built as the walk goes (never once per level per key).
    void ForEachKey(const std::function<void(const std::string& path, const Key& key)>& visit) const;

    bool operator==(const RegistryTree& other) const;

private:
    Key* FindKeyMutable(std::string_view path);
    Key* Adopt(Key& parent, std::unique_ptr<Key> child);
    static void Destroy(std::unique_ptr<Key> key);
    void Forget(Key& key);

    std::unique_ptr<Key> m_Root;
    std::vector<Key*> m_ById;  // by id; null for deleted keys
    size_t m_Count = 0;
};

}  // namespace platform
