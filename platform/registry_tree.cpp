/*
 * Keeps registry keys and their values in memory as a tree, and checks the paths and names that go
 * into it. NormalizeRegistryKeyPath brings a path into the one form the tree methods expect; they
 * then walk it level by level from the root, which the empty path stands for. Each key owns its
 * children, while m_ById and m_Count record the same keys a second time, so creating, deleting and
 * copying must keep all three in step. Walks over whole subtrees use a pending list instead of
 * recursion, so nesting depth costs heap and not call stack.
 */
#include "platform/registry_tree.h"

#include <algorithm>
#include <string>

namespace platform {

namespace {

// Bytes of 0x80 and above pass through unchanged, so UTF-8 text stays intact and accented letters
// differ by case. The scan, the value index and the child order all fold through here; a second
// folding rule elsewhere would make them disagree about which names are equal.
char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldChar(a[i]) != FoldChar(b[i]))
            return false;
    }
    return true;
}

// Characters of UTF-8 text: every byte that does not continue a sequence.
size_t CountRegistryChars(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A key of more values than this gets an index of their names; below it a scan is cheaper than
// the index's memory.
constexpr size_t kIndexedValues = 16;

// Calls part for every level of a normalized path; stops when it returns false.
template <typename Part>
bool ForEachLevel(std::string_view path, Part&& part) {
    // An empty path makes no call at all, which is how callers end up at the root. A doubled
    // backslash would hand over an empty name, hence the need for a normalized path.
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (!part(path.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// Orders names by folded bytes, a prefix before the longer name. Bytes compare as unsigned, so
// non-ASCII names sort after ASCII ones whether or not char is signed. Folding goes to lower case,
// which puts "_" (0x5F) before "A" (compared as 0x61).
bool RegistryNameLess::operator()(std::string_view a, std::string_view b) const {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(FoldChar(a[i]));
        const auto y = static_cast<unsigned char>(FoldChar(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::string FoldRegistryName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        c = FoldChar(c);
    return folded;
}

// Drops empty levels and keeps the case as given: "\A\\B\" becomes "A\B". An empty path, or one of
// backslashes only, is valid and gives the empty path of the root. On refusal normalized is left
// empty and problem, if given, holds the reason. Since normalized is cleared first, path must not
// be a view into it.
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
    // With <= a path that ends in a backslash gets one more round with an empty part, which is
    // skipped; start then becomes size + 1 and ends the loop.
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
    // The cast matters where char is signed: UTF-8 bytes would otherwise be negative and count as
    // control characters.
    if (std::any_of(normalized.begin(), normalized.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return refuse("control character in a key name");
    return true;
}

// An empty result means the value is within the limits. The name is measured in characters but the
// data in raw bytes, so a string's terminating NUL counts towards its size.
std::string RegistryValueLimitProblem(std::string_view name, const RegistryValue& value) {
    if (CountRegistryChars(name) > kRegistryMaxValueNameLength)
        return "value name longer than " + std::to_string(kRegistryMaxValueNameLength) + " characters";
    if (value.RawBytes().size() > kRegistryMaxValueSize)
        return "value larger than " + std::to_string(kRegistryMaxValueSize) + " bytes";
    return {};
}

// ---- one key

const RegistryValue* RegistryTree::Key::FindValue(std::string_view name) const {
    const RegistryNamedValue* entry = FindEntry(name);
    return entry == nullptr ? nullptr : &entry->value;
}

// The pointer leads into m_Values and holds only until a value is added to or removed from this
// key.
const RegistryNamedValue* RegistryTree::Key::FindEntry(std::string_view name) const {
    const size_t position = PositionOf(name);
    return position == kNoPosition ? nullptr : &m_Values[position];
}

// Both ways give the same answer because the index is keyed by the folded name and the scan folds
// while comparing.
size_t RegistryTree::Key::PositionOf(std::string_view name) const {
    if (m_Positions) {
        const auto found = m_Positions->find(FoldRegistryName(name));
        return found == m_Positions->end() ? kNoPosition : found->second;
    }
    for (size_t i = 0; i < m_Values.size(); ++i) {
        if (SameNoCase(m_Values[i].name, name))
            return i;
    }
    return kNoPosition;
}

// Builds the index from scratch, or drops it at 16 values or fewer. emplace keeps the first of two
// equal names, just as the scan would find it.
void RegistryTree::Key::IndexValues() {
    if (m_Values.size() <= kIndexedValues) {
        m_Positions.reset();
        return;
    }
    auto positions = std::make_unique<std::unordered_map<std::string, size_t>>();
    positions->reserve(m_Values.size());
    for (size_t i = 0; i < m_Values.size(); ++i)
        positions->emplace(FoldRegistryName(m_Values[i].name), i);
    m_Positions = std::move(positions);
}

// Climbs to the root, then joins the names in reverse. The root has no parent and adds nothing, so
// its own path is empty. The reserved size counts one backslash per level, one more than needed:
// "A\BC" reserves 5 for 4 characters.
std::string RegistryTree::Key::Path() const {
    std::vector<const Key*> chain;
    size_t size = 0;
    for (const Key* key = this; key->m_Parent != nullptr; key = key->m_Parent) {
        chain.push_back(key);
        size += key->m_Name.size() + 1;
    }
    std::string path;
    path.reserve(size);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty())
            path += '\\';
        path += (*it)->m_Name;
    }
    return path;
}

// ---- the tree

RegistryTree::RegistryTree() : m_Root(std::make_unique<Key>()) {
    // The root takes id 0 and is included in m_Count.
    m_ById.push_back(m_Root.get());
    m_Count = 1;
}

// Keys go one at a time, never by a recursion as deep as the keys: a deep file may be dropped
// on a thread with a small stack.
void RegistryTree::Destroy(std::unique_ptr<Key> key) {
    std::vector<std::unique_ptr<Key>> pending;
    pending.push_back(std::move(key));
    while (!pending.empty()) {
        std::unique_ptr<Key> next = std::move(pending.back());
        pending.pop_back();
        if (!next)
            continue;
        // Children are moved out before next goes out of scope, so its destructor finds only null
        // pointers and goes no deeper.
        for (auto& [name, child] : next->m_Children)
            pending.push_back(std::move(child));
    }
}

RegistryTree::~RegistryTree() { Destroy(std::move(m_Root)); }

RegistryTree::RegistryTree(const RegistryTree& other) : RegistryTree() { *this = other; }

// The keys stay where they are on the heap, so the pointers in m_ById and the parent links remain
// valid. The source is left without a root and must be assigned a new tree before its keys are
// used again.
RegistryTree::RegistryTree(RegistryTree&& other) noexcept
    : m_Root(std::move(other.m_Root)), m_ById(std::move(other.m_ById)), m_Count(other.m_Count) {
    other.m_Count = 0;
}

RegistryTree& RegistryTree::operator=(RegistryTree&& other) noexcept {
    if (this != &other) {
        std::unique_ptr<Key> old = std::move(m_Root);
        m_Root = std::move(other.m_Root);
        m_ById = std::move(other.m_ById);
        m_Count = other.m_Count;
        other.m_Count = 0;
        Destroy(std::move(old));
    }
    return *this;
}

// Builds the copy aside and swaps it in at the end, so this tree is unchanged while the copying
// goes on.
RegistryTree& RegistryTree::operator=(const RegistryTree& other) {
    if (this == &other)
        return *this;
    auto root = std::make_unique<Key>();
    std::vector<Key*> byId(other.m_ById.size(), nullptr);
    // Depth first without recursion on the call stack: a pair of (copy, original) per key.
    std::vector<std::pair<Key*, const Key*>> pending{{root.get(), other.m_Root.get()}};
    while (!pending.empty()) {
        auto [copy, original] = pending.back();
        pending.pop_back();
        copy->m_Name = original->m_Name;
        // Ids are carried over, so an id means the same key in both trees. byId has the size of
        // the original's table, and slots of deleted keys stay null.
        copy->m_Id = original->m_Id;
        copy->m_Values = original->m_Values;
        // The index holds positions and not pointers, so a plain copy fits the copied values.
        if (original->m_Positions)
            copy->m_Positions = std::make_unique<std::unordered_map<std::string, size_t>>(*original->m_Positions);
        byId[copy->m_Id] = copy;
        for (const auto& [name, child] : original->m_Children) {
            auto made = std::make_unique<Key>();
            made->m_Name = child->m_Name;
            made->m_Parent = copy;
            Key* raw = made.get();
            // In order: each goes at the end without a search.
            copy->m_Children.emplace_hint(copy->m_Children.end(), std::string_view(raw->m_Name), std::move(made));
            pending.emplace_back(raw, child.get());
        }
    }
    std::swap(m_Root, root);
    m_ById = std::move(byId);
    m_Count = other.m_Count;
    // After the swap root holds the previous tree, which is taken down without recursion.
    Destroy(std::move(root));
    return *this;
}

// Expects a normalized path. A missing level sets key to null and returns false, which stops the
// walk before the null is followed.
const RegistryTree::Key* RegistryTree::FindKey(std::string_view path) const {
    const Key* key = m_Root.get();
    ForEachLevel(path, [&](std::string_view name) {
        const auto found = key->m_Children.find(name);
        key = found == key->m_Children.end() ? nullptr : found->second.get();
        return key != nullptr;
    });
    return key;
}

RegistryTree::Key* RegistryTree::FindKeyMutable(std::string_view path) {
    return const_cast<Key*>(static_cast<const RegistryTree*>(this)->FindKey(path));
}

// Sets the name aside as the caller's duty: m_Name must be filled in beforehand, as the child is
// filed under it, and the parent must have no child of that name, since emplace would then not
// insert it. The id is the next slot of m_ById; slots of deleted keys are not reused, so an old id
// does not come to mean a new key.
RegistryTree::Key* RegistryTree::Adopt(Key& parent, std::unique_ptr<Key> child) {
    child->m_Parent = &parent;
    child->m_Id = m_ById.size();
    Key* raw = child.get();
    m_ById.push_back(raw);
    parent.m_Children.emplace(std::string_view(raw->m_Name), std::move(child));
    ++m_Count;
    return raw;
}

// True when at least one level was new. With "A" present, "A\B\C" adds B and C and returns true; a
// repeat returns false, as does the empty path. Existing levels keep the case they were created
// with.
bool RegistryTree::CreateKey(std::string_view path) {
    Key* key = m_Root.get();
    bool created = false;
    ForEachLevel(path, [&](std::string_view name) {
        const auto found = key->m_Children.find(name);
        if (found != key->m_Children.end()) {
            key = found->second.get();
            return true;
        }
        auto child = std::make_unique<Key>();
        child->m_Name = std::string(name);
        key = Adopt(*key, std::move(child));
        created = true;
        return true;
    });
    return created;
}

// Clears the id slots and the count for the key and everything below it, but frees nothing.
void RegistryTree::Forget(Key& key) {
    std::vector<Key*> pending{&key};
    while (!pending.empty()) {
        Key* next = pending.back();
        pending.pop_back();
        m_ById[next->m_Id] = nullptr;
        --m_Count;
        for (auto& [name, child] : next->m_Children)
            pending.push_back(child.get());
    }
}

bool RegistryTree::DeleteKey(std::string_view path) {
    // The root has no parent to be taken out of, so it is refused here.
    if (path.empty())
        return false;
    Key* key = FindKeyMutable(path);
    if (key == nullptr)
        return false;
    // Must come before Destroy, while the subtree is still linked and can be walked. Extracting
    // the node rather than erasing it hands the subtree to Destroy, which frees it without
    // recursion.
    Forget(*key);
    auto node = key->m_Parent->m_Children.extract(std::string_view(key->m_Name));
    Destroy(std::move(node.mapped()));
    return true;
}

const RegistryValue* RegistryTree::FindValue(std::string_view path, std::string_view name) const {
    const Key* key = FindKey(path);
    return key == nullptr ? nullptr : key->FindValue(name);
}

// Returns false for a missing key instead of creating it. Replacing a value keeps its position and
// the spelling of its first name.
bool RegistryTree::SetValue(std::string_view path, std::string_view name, const RegistryValue& value) {
    Key* key = FindKeyMutable(path);
    if (key == nullptr)
        return false;
    if (const size_t position = key->PositionOf(name); position != Key::kNoPosition) {
        key->m_Values[position].value = value;
        return true;
    }
    key->m_Values.push_back(RegistryNamedValue{std::string(name), value});
    // An existing index just gets the new last position; the 17th value is the one that builds it.
    if (key->m_Positions)
        key->m_Positions->emplace(FoldRegistryName(name), key->m_Values.size() - 1);
    else if (key->m_Values.size() > kIndexedValues)
        key->IndexValues();
    return true;
}

bool RegistryTree::RemoveValue(std::string_view path, std::string_view name) {
    Key* key = FindKeyMutable(path);
    if (key == nullptr)
        return false;
    const size_t at = key->PositionOf(name);
    if (at == Key::kNoPosition)
        return false;
    key->m_Values.erase(key->m_Values.begin() + static_cast<std::ptrdiff_t>(at));
    if (key->m_Positions) {
        key->m_Positions->erase(FoldRegistryName(name));
        // Later values moved down by one in the vector, so their positions must follow: after
        // removing position 4, the entry for 5 becomes 4 while 0 to 3 stay. Going from 17 values
        // to 16 drops the index, the same limit at which SetValue builds it.
        for (auto& [folded, index] : *key->m_Positions) {
            if (index > at)
                --index;
        }
        if (key->m_Values.size() <= kIndexedValues)
            key->m_Positions.reset();
    }
    return true;
}

// A missing key gives an empty list, the same as a key without children.
std::vector<std::string> RegistryTree::SubKeyNames(std::string_view path) const {
    std::vector<std::string> names;
    if (const Key* key = FindKey(path)) {
        names.reserve(key->m_Children.size());
        for (const auto& [name, child] : key->m_Children)
            names.push_back(child->m_Name);
    }
    return names;
}

// Visits the root first, with an empty path, and each key before its children. The path passed to
// visit is reused, so a visitor that needs it later must copy it. The tree must not change during
// the walk, as pending holds plain pointers to its keys.
void RegistryTree::ForEachKey(const std::function<void(const std::string& path, const Key& key)>& visit) const {
    // The path of the key being visited grows and shrinks by one level at a time.
    std::string path;
    struct Level {
        const Key* key;
        size_t pathSize;  // the path's size before this key's name was added
    };
    std::vector<Level> pending{{m_Root.get(), 0}};
    while (!pending.empty()) {
        const Level level = pending.back();
        pending.pop_back();
        // Cuts the path back to the parent's: after "A\B", a sibling C of A has pathSize 0, so the
        // path becomes "C".
        path.resize(level.pathSize);
        if (level.key != m_Root.get()) {
            if (!path.empty())
                path += '\\';
            path += level.key->m_Name;
        }
        visit(path, *level.key);
        // Pushed in reverse so that siblings are visited in name order.
        const size_t size = path.size();
        for (auto it = level.key->m_Children.rbegin(); it != level.key->m_Children.rend(); ++it)
            pending.push_back({it->second.get(), size});
    }
}

// Stricter than lookup: names must match in case too, and values must stand in the same order. Ids
// are not compared, so trees built in a different order of creation can be equal.
bool RegistryTree::operator==(const RegistryTree& other) const {
    if (m_Count != other.m_Count)
        return false;
    std::vector<std::pair<const Key*, const Key*>> pending{{m_Root.get(), other.m_Root.get()}};
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (a->m_Name != b->m_Name || a->m_Children.size() != b->m_Children.size() ||
            a->m_Values.size() != b->m_Values.size())
            return false;
        for (size_t i = 0; i < a->m_Values.size(); ++i) {
            if (a->m_Values[i].name != b->m_Values[i].name || !(a->m_Values[i].value == b->m_Values[i].value))
                return false;
        }
        // Both maps sort by name, so equal children meet at the same step; the size check above
        // keeps y within its map.
        for (auto x = a->m_Children.begin(), y = b->m_Children.begin(); x != a->m_Children.end(); ++x, ++y)
            pending.emplace_back(x->second.get(), y->second.get());
    }
    return true;
}

}  // namespace platform
