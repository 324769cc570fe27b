/*
 * Keeps a mutex-guarded list of access entries and works out the level the logged-in user has in
 * it. The walking and removing methods go through ListCountsAsEmpty, so with security off and no
 * login pending they act as if nothing were there, while adding, SID lookup, replacing, copying
 * and storing work on the real entries. LevelFor is the shared core of both level queries and,
 * through them, of the first two listing lines. The list owns its entries, and the removing
 * methods pass that ownership to the caller.
 */
#include "security/access_list.h"

#include <cstdio>

#include "foundation/settings.h"
#include "security/security_query.h"

namespace {

// Call this with the list's lock held, since it reads the entries. With both flags clear the
// answer is true even for a filled list.
bool ListCountsAsEmpty(const CSecurityACL& list) {
    // While a login is pending the lists hold: nothing counts as open then.
    return (theGlobal.GetSecurityFlags() & (kSecurityActive | kSecurityLoginPending)) == 0 || list.IsEmpty();
}

}  // namespace

bool CSecurityACList::IsEmpty() const {
    std::lock_guard lock(m_lock);
    return ListCountsAsEmpty(m_List);
}

bool CSecurityACList::AddEntry(std::unique_ptr<CSecurityAD> entry) {
    if (!entry)
        return false;
    std::lock_guard lock(m_lock);
    m_List.AddTail(std::move(entry));
    return true;
}

std::unique_ptr<CSecurityAD> CSecurityACList::RemoveEntry(const CSecurityAD* entry) {
    std::lock_guard lock(m_lock);
    if (ListCountsAsEmpty(m_List))
        return nullptr;
    return m_List.Remove(entry);
}

CSecurityACList::Position CSecurityACList::GetHeadPosition() const {
    std::lock_guard lock(m_lock);
    return ListCountsAsEmpty(m_List) ? Position{} : m_List.GetHeadPosition();
}

// A walk can end early: if security becomes inactive between two calls, the next one returns null
// although entries remain. The returned entry still belongs to the list, and the lock ends with
// the call.
CSecurityAD* CSecurityACList::GetNext(Position& pos) const {
    std::lock_guard lock(m_lock);
    if (ListCountsAsEmpty(m_List) || !pos)
        return nullptr;
    return m_List.GetNext(pos);
}

std::unique_ptr<CSecurityAD> CSecurityACList::RemoveHead() {
    std::lock_guard lock(m_lock);
    return ListCountsAsEmpty(m_List) ? nullptr : m_List.RemoveHead();
}

// An empty result can also mean that the gate was closed and the entries are still held, which is
// why Serialize and ReplaceEntries clear m_List directly.
std::vector<std::unique_ptr<CSecurityAD>> CSecurityACList::RemoveAll() {
    std::lock_guard lock(m_lock);
    if (ListCountsAsEmpty(m_List))
        return {};
    return m_List.RemoveAll();
}

bool CSecurityACList::ContainsSid(const CSecuritySID& sid) const {
    std::lock_guard lock(m_lock);
    return m_List.ContainsSid(sid);
}

uint32_t CSecurityACList::LevelFor(bool lowest) const {
    if (EverythingAllowed())
        return kFullAccess;
    // Hold the login state for the whole query: the user belongs to the data it keeps alive.
    const std::shared_ptr<CSecurityQuery> query = theGlobal.GetSecurityQuery();
    std::lock_guard lock(m_lock);
    // Tested before the user, so a missing login leads to refusal just where entries exist.
    if (m_List.IsEmpty())
        return kFullAccess;
    const CSecurityUser* user = query ? query->GetLoggedInUser() : nullptr;
    if (!user)
        return kNoAccess;  // restrictions exist but nobody is logged in: refuse
    return lowest ? m_List.GetLowestLevel(*user) : m_List.GetHighestLevel(*user);
}

uint32_t CSecurityACList::GetLowestAccessLevel() const { return LevelFor(true); }

uint32_t CSecurityACList::GetHighestAccessLevel() const { return LevelFor(false); }

std::string CSecurityACList::FormatListingLine(int n) const {
    char line[128];
    switch (n) {
    case 0: std::snprintf(line, sizeof line, "Lowest = %d", static_cast<int>(GetLowestAccessLevel())); return line;
    case 1: std::snprintf(line, sizeof line, "Highest = %d", static_cast<int>(GetHighestAccessLevel())); return line;
    case 2: {
        const std::shared_ptr<CSecurityQuery> query = theGlobal.GetSecurityQuery();
        const CSecurityUser* user = query ? query->GetLoggedInUser() : nullptr;
        return "User = " + (user ? user->GetName() : std::string());
    }
    default: break;
    }
    if (n < 3)
        return {};
    // The entry is found by its number, so listings of several lists never disturb each other.
    std::lock_guard lock(m_lock);
    const std::size_t index = static_cast<std::size_t>(n - 3);
    if (index >= m_List.GetCount())
        return {};
    std::snprintf(line, sizeof line, "Item%d_Class =  \"%s\"", n - 3, CSecurityItem().GetClassName());
    return line;
}

void CSecurityACList::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        std::lock_guard lock(m_lock);
        WriteSecurityList(ar, m_List);
        return;
    }
    // Read into a fresh list first (without the lock: a newer record shows a message), since a
    // repeated record may refer back to the entries held now.
    CSecurityACL loaded;
    // If reading throws, m_List still has its former entries, because nothing has been moved yet.
    ReadSecurityList(ar, loaded);
    std::vector<std::unique_ptr<CSecurityAD>> old;
    {
        std::lock_guard lock(m_lock);
        old = m_List.RemoveAll();
        for (auto& entry : loaded.RemoveAll())
            m_List.AddTail(std::move(entry));
    }
    // The old entries are still alive here, so the archive gets valid addresses; they are
    // destroyed when the function returns.
    for (const auto& entry : old)
        ar.ForgetObject(entry.get());
}

std::size_t CSecurityACList::GetEntryCount() const {
    std::lock_guard lock(m_lock);
    return m_List.GetCount();
}

// Null elements are skipped, so the list can end up shorter than the vector passed in.
std::vector<std::unique_ptr<CSecurityAD>> CSecurityACList::ReplaceEntries(
    std::vector<std::unique_ptr<CSecurityAD>> entries) {
    std::lock_guard lock(m_lock);
    std::vector<std::unique_ptr<CSecurityAD>> old = m_List.RemoveAll();
    for (auto& entry : entries)
        if (entry)
            m_List.AddTail(std::move(entry));
    return old;
}

std::vector<std::unique_ptr<CSecurityAD>> CSecurityACList::CopyEntries() const {
    std::lock_guard lock(m_lock);
    std::vector<std::unique_ptr<CSecurityAD>> copies;
    for (const auto& entry : m_List)
        copies.push_back(std::make_unique<CSecurityAD>(entry->GetSid(), entry->GetAccessLevel()));
    return copies;
}
