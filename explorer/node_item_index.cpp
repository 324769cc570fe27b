/*
 * Maps a node key to the item last recorded for it, using two vectors: a short unsorted one that
 * Add appends to and Lookup scans backwards, and a longer one kept in key order for binary search.
 * Merge moves the first into the second and leaves at most one entry per key. A null item marks a
 * removed entry, which lookups pass over.
 */
#include "explorer/node_item_index.h"

#include <algorithm>

CNodeItemIndex::Item CNodeItemIndex::Lookup(Key key, const ItemCheck& check) const {
    for (auto it = m_Recent.rbegin(); it != m_Recent.rend(); ++it)
        if (it->key == key && it->item != nullptr && (!check || check(key, it->item)))
            return it->item;
    auto it = std::lower_bound(m_Sorted.begin(), m_Sorted.end(), key, [](const Entry& e, Key k) { return e.key < k; });
    if (it != m_Sorted.end() && it->key == key && it->item != nullptr && (!check || check(key, it->item)))
        return it->item;
    return nullptr;
}

void CNodeItemIndex::Add(Key key, Item item) {
    m_Recent.push_back({key, item});
    if (m_Recent.size() >= m_Capacity)
        Merge();
}

void CNodeItemIndex::Merge() {
    // Recent entries go behind the sorted ones and so count as newer: with {5, A} sorted and {5,
    // B} recent, the stable sort gives A, B and B is kept.
    m_Sorted.insert(m_Sorted.end(), m_Recent.begin(), m_Recent.end());
    m_Recent.clear();
    // Stable, so of equal keys the newest stays last; keep that one.
    std::stable_sort(m_Sorted.begin(), m_Sorted.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<Entry> unique;
    unique.reserve(m_Sorted.size());
    for (std::size_t i = 0; i < m_Sorted.size(); ++i)
        if ((i + 1 == m_Sorted.size() || m_Sorted[i + 1].key != m_Sorted[i].key) && m_Sorted[i].item != nullptr)
            unique.push_back(m_Sorted[i]);
    m_Sorted.swap(unique);
}

void CNodeItemIndex::RemoveItem(Key key, Item item) {
    std::erase_if(m_Recent, [&](const Entry& e) { return e.key == key && e.item == item; });
    auto it = std::lower_bound(m_Sorted.begin(), m_Sorted.end(), key, [](const Entry& e, Key k) { return e.key < k; });
    // The entry is nulled in place, not erased, so the key order that lower_bound needs stays
    // intact.
    for (; it != m_Sorted.end() && it->key == key; ++it)
        if (it->item == item)
            it->item = nullptr;
}

void CNodeItemIndex::Clear() {
    m_Recent.clear();
    m_Sorted.clear();
}
