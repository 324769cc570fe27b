#include "platform/registry_tree.h"

#include <algorithm>
#include <string>

namespace platform {

namespace {

char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters of UTF-8 text: every byte that does not continue a sequence.
size_t CountRegistryChars(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string FoldRegistryName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        c = FoldChar(c);
    return folded;
}

bool NormalizeRegistryKeyPath(std::string_view path, std::string& normalized, std::string* problem) {
    normalized.clear();
    auto refuse = [&](std::string why) {
        normalized.clear();
        if (problem != nullptr)
            *problem = std::move(why);
        return false;
    };
    size_t depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            // Stop at the first level too many: a hostile path is never copied whole.
            if (++depth > kRegistryMaxKeyDepth)
                return refuse("key nested deeper than " + std::to_string(kRegistryMaxKeyDepth) + " levels");
            if (CountRegistryChars(part) > kRegistryMaxKeyNameLength)
                return refuse("key name longer than " + std::to_string(kRegistryMaxKeyNameLength) + " characters");
            if (!normalized.empty())
                normalized += '\\';
            normalized += part;
        }
        start = end + 1;
    }
    if (std::any_of(normalized.begin(), normalized.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return refuse("control character in a key name");
    return true;
}

std::string RegistryValueLimitProblem(std::string_view name, const RegistryValue& value) {
    if (CountRegistryChars(name) > kRegistryMaxValueNameLength)
        return "value name longer than " + std::to_string(kRegistryMaxValueNameLength) + " characters";
    if (value.RawBytes().size() > kRegistryMaxValueSize)
        return "value larger than " + std::to_string(kRegistryMaxValueSize) + " bytes";
    return {};
}

RegistryTree::RegistryTree() { m_Keys.emplace(std::string(), Key{}); }

bool RegistryTree::KeyExists(const std::string& path) const { return FindKey(path) != nullptr; }

const RegistryTree::Key* RegistryTree::FindKey(const std::string& path) const {
    const auto found = m_Keys.find(FoldRegistryName(path));
    return found == m_Keys.end() ? nullptr : &found->second;
}

RegistryTree::Key* RegistryTree::FindKeyMutable(const std::string& path) {
    const auto found = m_Keys.find(FoldRegistryName(path));
    return found == m_Keys.end() ? nullptr : &found->second;
}

bool RegistryTree::CreateKey(const std::string& path) {
    if (KeyExists(path))
        return false;
    // Create each missing ancestor, keeping the case of those that exist.
    std::string display;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string prefix = path.substr(0, end);
        const std::string folded = FoldRegistryName(prefix);
        auto found = m_Keys.find(folded);
        if (found == m_Keys.end()) {
            const std::string name = path.substr(start, end - start);
            const std::string full = display.empty() ? name : display + "\\" + name;
            found = m_Keys.emplace(folded, Key{full, {}, {}}).first;
        }
        display = found->second.path;
        start = end + 1;
    }
    return true;
}

bool RegistryTree::DeleteKey(const std::string& path) {
    if (path.empty())
        return false;
    const std::string folded = FoldRegistryName(path);
    const auto first = m_Keys.find(folded);
    if (first == m_Keys.end())
        return false;
    // Descendants are one run of the map: every name starting with "folded\".
    const std::string childPrefix = folded + "\\";
    auto it = m_Keys.lower_bound(childPrefix);
    while (it != m_Keys.end() && it->first.compare(0, childPrefix.size(), childPrefix) == 0)
        it = m_Keys.erase(it);
    m_Keys.erase(first);
    return true;
}

const RegistryValue* RegistryTree::FindValue(const std::string& path, std::string_view name) const {
    const Key* key = FindKey(path);
    if (key == nullptr)
        return nullptr;
    const auto found = key->positions.find(FoldRegistryName(name));
    return found == key->positions.end() ? nullptr : &key->values[found->second].value;
}

bool RegistryTree::SetValue(const std::string& path, std::string_view name, const RegistryValue& value) {
    Key* key = FindKeyMutable(path);
    if (key == nullptr)
        return false;
    const auto [found, added] = key->positions.try_emplace(FoldRegistryName(name), key->values.size());
    if (added) {
        key->values.push_back(RegistryNamedValue{std::string(name), value});
    } else {
        key->values[found->second].value = value;
    }
    return true;
}

bool RegistryTree::RemoveValue(const std::string& path, std::string_view name) {
    Key* key = FindKeyMutable(path);
    if (key == nullptr)
        return false;
    const auto found = key->positions.find(FoldRegistryName(name));
    if (found == key->positions.end())
        return false;
    const size_t position = found->second;
    key->positions.erase(found);
    key->values.erase(key->values.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto& [folded, index] : key->positions) {
        if (index > position)
            --index;
    }
    return true;
}

std::vector<std::string> RegistryTree::SubKeyNames(const std::string& path) const {
    std::vector<std::string> names;
    const std::string folded = FoldRegistryName(path);
    const std::string prefix = folded.empty() ? std::string() : folded + "\\";
    for (auto it = m_Keys.lower_bound(prefix); it != m_Keys.end(); ++it) {
        if (it->first.empty())
            continue;
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        if (it->first.find('\\', prefix.size()) != std::string::npos)
            continue;
        const std::string& display = it->second.path;
        const size_t cut = display.rfind('\\');
        names.push_back(cut == std::string::npos ? display : display.substr(cut + 1));
    }
    return names;
}

bool RegistryTree::operator==(const RegistryTree& other) const {
    if (m_Keys.size() != other.m_Keys.size())
        return false;
    for (auto a = m_Keys.begin(), b = other.m_Keys.begin(); a != m_Keys.end(); ++a, ++b) {
        if (a->first != b->first || a->second.path != b->second.path)
            return false;
        const auto& va = a->second.values;
        const auto& vb = b->second.values;
        if (va.size() != vb.size())
            return false;
        for (size_t i = 0; i < va.size(); ++i) {
            if (va[i].name != vb[i].name || !(va[i].value == vb[i].value))
                return false;
        }
    }
    return true;
}

}  // namespace platform
