// Owning list of security items with stable positions, the list shape that the
// security data, the users' group lists and every access list share.
#pragma once

#include <cstddef>
#include <iterator>
#include <list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

template <class T>
class CSecurityListOf {
    using Storage = std::list<std::unique_ptr<T>>;

public:
    // A place in the list; a default-constructed position is "no position".
    class Position {
    public:
        Position() = default;
        explicit operator bool() const { return m_valid; }
        friend bool operator==(const Position& a, const Position& b) {
            return a.m_valid == b.m_valid && (!a.m_valid || a.m_it == b.m_it);
        }

    private:
        friend class CSecurityListOf;
        explicit Position(typename Storage::const_iterator it) : m_it(it), m_valid(true) {}
        typename Storage::const_iterator m_it{};
        bool m_valid = false;
    };

    CSecurityListOf() = default;
    CSecurityListOf(const CSecurityListOf&) = delete;
    CSecurityListOf& operator=(const CSecurityListOf&) = delete;
    CSecurityListOf(CSecurityListOf&&) noexcept = default;
    CSecurityListOf& operator=(CSecurityListOf&&) noexcept = default;
    virtual ~CSecurityListOf() = default;

    Position GetHeadPosition() const { return m_items.empty() ? Position{} : Position{m_items.begin()}; }
    Position GetTailPosition() const { return m_items.empty() ? Position{} : Position{std::prev(m_items.end())}; }

    // Item at pos, moving pos to the next one (or to no position after the tail).
    T* GetNext(Position& pos) const {
        Require(pos);
        T* item = pos.m_it->get();
        auto next = std::next(pos.m_it);
        pos = next == m_items.end() ? Position{} : Position{next};
        return item;
    }

    // Item at pos, moving pos to the previous one (or to no position before the head).
    T* GetPrev(Position& pos) const {
        Require(pos);
        T* item = pos.m_it->get();
        pos = pos.m_it == m_items.begin() ? Position{} : Position{std::prev(pos.m_it)};
        return item;
    }

    T* GetAt(Position pos) const {
        Require(pos);
        return pos.m_it->get();
    }

    // Replaces the item at pos; answers the item it held.
    std::unique_ptr<T> SetAt(Position pos, std::unique_ptr<T> item) {
        Require(pos);
        auto& slot = const_cast<std::unique_ptr<T>&>(*pos.m_it);
        std::swap(slot, item);
        return item;
    }

    void AddTail(std::unique_ptr<T> item) { m_items.push_back(std::move(item)); }

    // Removes and answers the first item, null when the list is empty.
    std::unique_ptr<T> RemoveHead() {
        if (m_items.empty())
            return nullptr;
        std::unique_ptr<T> item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    // Empties the list and hands its items to the caller.
    std::vector<std::unique_ptr<T>> RemoveAll() {
        std::vector<std::unique_ptr<T>> items;
        items.reserve(m_items.size());
        for (auto& item : m_items)
            items.push_back(std::move(item));
        m_items.clear();
        return items;
    }

    // Deletes every item.
    void DeleteAll() { m_items.clear(); }

    std::size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }

    // Position of item, searching after `after` when given, else from the head.
    Position Find(const T* item, Position after = {}) const {
        auto it = after ? std::next(after.m_it) : m_items.begin();
        for (; it != m_items.end(); ++it)
            if (it->get() == item)
                return Position{it};
        return {};
    }

    std::unique_ptr<T> RemoveAt(Position pos) {
        Require(pos);
        std::unique_ptr<T> item = std::move(const_cast<std::unique_ptr<T>&>(*pos.m_it));
        m_items.erase(pos.m_it);
        return item;
    }

    // Removes item when present; answers it (null when it was not in the list).
    std::unique_ptr<T> Remove(const T* item) {
        Position pos = Find(item);
        return pos ? RemoveAt(pos) : nullptr;
    }

    // Plain iteration for callers that need no positions.
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    static void Require(Position pos) {
        if (!pos)
            throw std::invalid_argument("security list: no position");
    }

    Storage m_items;
};
