// The access list that every cell-tree node and every menu-permission entry carries.
//
// Its queries follow the security state: while no user is logged in (security flags
// without bit 1) the list behaves as if it were empty, and while the flags are 0 or
// hold bit 4 every level query answers full access. Persistence and copying use the
// entries whatever the state.
//
// Stored form: an object list of CSecurityAD records (count, then each entry with its
// class tag), no version word of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "security/security_items.h"

namespace platform {
class Archive;
}

class CSecurityACList {
public:
    using Position = CSecurityACL::Position;

    CSecurityACList() = default;
    CSecurityACList(const CSecurityACList&) = delete;
    CSecurityACList& operator=(const CSecurityACList&) = delete;

    // True while security is inactive (flag bit 1 clear) or the list has no entries.
    bool IsEmpty() const;

    // Appends an entry; the list takes it over. False for null. Works in every state.
    bool AddEntry(std::unique_ptr<CSecurityAD> entry);
    // Unless the list counts as empty, removes the entry and hands it back.
    std::unique_ptr<CSecurityAD> RemoveEntry(const CSecurityAD* entry);

    // Walk over the entries; no position while the list counts as empty.
    Position GetHeadPosition() const;
    CSecurityAD* GetNext(Position& pos) const;
    std::unique_ptr<CSecurityAD> RemoveHead();
    std::vector<std::unique_ptr<CSecurityAD>> RemoveAll();

    // Whether an entry names that SID, whatever the security state.
    bool ContainsSid(const CSecuritySID& sid) const;

    // Level of the logged-in user: 8 when the flags are 0 or hold bit 4, or the list has no
    // entries; else the lowest (highest) level of the access-list rules.
    uint32_t GetLowestAccessLevel() const;
    uint32_t GetHighestAccessLevel() const;

    // Line n of the text listing: 0 "Lowest = ..", 1 "Highest = ..", 2 "User = ..", then one
    // line per entry, then an empty text.
    std::string FormatListingLine(int n) const;

    // Stores or loads the entries (loading replaces them). Throws the archive's errors.
    void Serialize(platform::Archive& ar);

    // Ungated access for persistence, copies and the permission editor.
    std::size_t GetEntryCount() const;
    const CSecurityACL& Entries() const { return m_List; }
    // Takes over `entries`, in order, and hands back the entries it held.
    std::vector<std::unique_ptr<CSecurityAD>> ReplaceEntries(std::vector<std::unique_ptr<CSecurityAD>> entries);
    // Copies of the entries (same SID and level), in order.
    std::vector<std::unique_ptr<CSecurityAD>> CopyEntries() const;

private:
    uint32_t LevelFor(bool lowest) const;

    // Worker threads ask for levels while the GUI thread may replace the entries.
    mutable std::recursive_mutex m_lock;
    CSecurityACL m_List;
};
