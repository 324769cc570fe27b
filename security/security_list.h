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
        explicit operator bool() const { return m_Valid; }
        friend bool operator==(const Position& a, const Position& b) {
            return a.m_Valid == b.m_Valid && (!a.m_Valid || a.m_It == b.m_It);
        }

    private:
        friend class CSecurityListOf;
        explicit Position(typename Storage::const_iterator it) : m_It(it), m_Valid(true) {}
        typename Storage::const_iterator m_It{};
        bool m_Valid = false;
    };

    CSecurityListOf() = default;
    CSecurityListOf(const CSecurityListOf&) = delete;
    CSecurityListOf& operator=(const CSecurityListOf&) = delete;
    CSecurityListOf(CSecurityListOf&&) noexcept = default;
    CSecurityListOf& operator=(CSecurityListOf&&) noexcept = default;
    virtual ~CSecurityListOf() = default;

    Position GetHeadPosition() const { return m_Items.empty() ? Position{} : Position{m_Items.begin()}; }
    Position GetTailPosition() const { return m_Items.empty() ? Position{} : Position{std::prev(m_Items.end())}; }

    // Item at pos, moving pos to the next one (or to no position after the tail).
    T* GetNext(Position& pos) const {
        Require(pos);
        T* item = pos.m_It->get();
        auto next = std::next(pos.m_It);
        pos = next == m_Items.end() ? Position{} : Position{next};
        return item;
    }

    // Item at pos, moving pos to the previous one (or to no position before the head).
    T* GetPrev(Position& pos) const {
        Require(pos);
        T* item = pos.m_It->get();
        pos = pos.m_It == m_Items.begin() ? Position{} : Position{std::prev(pos.m_It)};
        return item;
    }

    T* GetAt(Position pos) const {
        Require(pos);
        return pos.m_It->get();
    }

    // Replaces the item at pos; answers the item it held.
    std::unique_ptr<T> SetAt(Position pos, std::unique_ptr<T> item) {
        Require(pos);
        auto& slot = const_cast<std::unique_ptr<T>&>(*pos.m_It);
        std::swap(slot, item);
        return item;
    }

    void AddTail(std::unique_ptr<T> item) { m_Items.push_back(std::move(item)); }

    // Removes and answers the first item, null when the list is empty.
    std::unique_ptr<T> RemoveHead() {
        if (m_Items.empty())
            return nullptr;
        std::unique_ptr<T> item = std::move(m_Items.front());
        m_Items.pop_front();
        return item;
    }

    // Empties the list and hands its items to the caller.
    std::vector<std::unique_ptr<T>> RemoveAll() {
        std::vector<std::unique_ptr<T>> items;
        items.reserve(m_Items.size());
        for (auto& item : m_Items)
            items.push_back(std::move(item));
        m_Items.clear();
        return items;
    }

    // Deletes every item.
    void DeleteAll() { m_Items.clear(); }

    std::size_t GetCount() const { return m_Items.size(); }
    bool IsEmpty() const { return m_Items.empty(); }

    // Position of item, searching after `after` when given, else from the head.
    Position Find(const T* item, Position after = {}) const {
        auto it = after ? std::next(after.m_It) : m_Items.begin();
        for (; it != m_Items.end(); ++it)
            if (it->get() == item)
                return Position{it};
        return {};
    }

    std::unique_ptr<T> RemoveAt(Position pos) {
        Require(pos);
        std::unique_ptr<T> item = std::move(const_cast<std::unique_ptr<T>&>(*pos.m_It));
        m_Items.erase(pos.m_It);
        return item;
    }

    // Removes item when present; answers it (null when it was not in the list).
    std::unique_ptr<T> Remove(const T* item) {
        Position pos = Find(item);
        return pos ? RemoveAt(pos) : nullptr;
    }

    // Plain iteration for callers that need no positions.
    auto begin() const { return m_Items.begin(); }
    auto end() const { return m_Items.end(); }

private:
    static void Require(Position pos) {
        if (!pos)
            throw std::invalid_argument("security list: no position");
    }

    Storage m_Items;
};
