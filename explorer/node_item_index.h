#pragma once
// CNodeItemIndex: which tree item shows which node, so a hint finds its item without walking the
// tree. New entries go to a short recent list (searched newest first); when it reaches its
// capacity it is merged into a sorted list searched by halves. Keys are node handle numbers,
// which are never reused, so an entry can never name another node's item; an entry is still
// checked by the caller (the item may be gone) and dropped when its item is deleted.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CNodeItemIndex {
public:
    using Key = uint64_t;
    using Item = void*;
    // Whether item still exists and shows the node of key.
    using ItemCheck = std::function<bool(Key, Item)>;

    explicit CNodeItemIndex(std::size_t capacity = 64) : m_Capacity(capacity) {}

    // The item of key: recent entries newest first, then the sorted ones; an entry that fails
    // check is passed over. Null when none.
    Item Lookup(Key key, const ItemCheck& check) const;
    // Records (key, item); merges the recent list into the sorted one at capacity.
    void Add(Key key, Item item);
    // Drops the entries of (key, item): its tree item was deleted. Sorted entries are marked
    // empty and go at the next merge, so deleting a whole tree stays linear.
    void RemoveItem(Key key, Item item);
    void Clear();

    std::size_t RecentCount() const { return m_Recent.size(); }
    std::size_t SortedCount() const { return m_Sorted.size(); }

private:
    struct Entry {
        Key key;
        Item item;
    };
    void Merge();

    std::size_t m_Capacity;
    std::vector<Entry> m_Recent;
    std::vector<Entry> m_Sorted;
};
