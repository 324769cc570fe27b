/*
 * Backs a dialog that edits an access list: the constructor takes a working copy of the entries,
 * Add, Remove and ChangeAccessType alter that copy, and ApplyToSource alone writes it back, so
 * dropping the model without that call discards the edits. Two pairs of lists run in parallel by
 * index: m_Working with m_Rows, and m_AvailableSids with m_AvailableRows. Adding or removing must
 * touch both halves of a pair, or a chosen row would act on another entry.
 */
#include "security/access_control_model.h"

#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "security/security_query.h"

namespace {

constexpr uint32_t kStringAccessType = 900;
constexpr uint32_t kStringUserGroupName = 901;
constexpr uint32_t kStringDescription = 902;
constexpr uint32_t kStringNoAccess = 903;
constexpr uint32_t kStringFullAccess = 907;
constexpr uint32_t kStringMenuUserGroupName = 908;

}  // namespace

CAccessCtrlDialogModel::CAccessCtrlDialogModel(CSecurityACList& source, AccessListMode mode, std::string title,
                                               std::shared_ptr<CSecurityQuery> query)
    : m_Source(source), m_Mode(mode), m_Title(std::move(title)), m_Working(source.CopyEntries()) {
    // Without a query the rows still appear, with empty names, and the list of available
    // principals stays empty.
    for (const auto& entry : m_Working) {
        const std::string name = query ? query->GetNameBySid(entry->GetSid()) : std::string();
        m_Rows.push_back(MakeRow(name, entry->GetAccessLevel()));
    }
    if (query) {
        std::vector<SecurityPrincipal> principals;
        query->GetUsers(principals);
        std::vector<SecurityPrincipal> groups;
        query->GetGroups(groups);
        principals.insert(principals.end(), groups.begin(), groups.end());
        for (const SecurityPrincipal& principal : principals) {
            // Skipped before either list grows, so that their indexes keep matching; users come
            // first, then groups.
            if (principal.sid == nullptr)
                continue;
            m_AvailableRows.push_back({principal.name, principal.description});
            m_AvailableSids.push_back(principal.sid->GetWords());
        }
    }
}

std::vector<std::string> CAccessCtrlDialogModel::CurrentColumns() const {
    // A menu command's list shows the access type too: "No Access" is how a command is taken
    // away from a user or a group (an entry of full access alone refuses nobody).
    if (m_Mode == AccessListMode::Menu)
        return {LoadResourceString(kStringMenuUserGroupName), LoadResourceString(kStringAccessType)};
    return {LoadResourceString(kStringUserGroupName), LoadResourceString(kStringAccessType)};
}

std::vector<std::string> CAccessCtrlDialogModel::AvailableColumns() const {
    return {LoadResourceString(kStringUserGroupName), LoadResourceString(kStringDescription)};
}

std::vector<std::string> CAccessCtrlDialogModel::AccessTypes() const {
    return {LoadResourceString(kStringNoAccess), LoadResourceString(kStringFullAccess)};
}

// Any level other than kFullAccess is shown as no access, though the entry keeps its exact level
// until ChangeAccessType sets it.
CAccessCtrlDialogModel::Row CAccessCtrlDialogModel::MakeRow(const std::string& name, uint32_t level) const {
    return {name, LoadResourceString(level == kFullAccess ? kStringFullAccess : kStringNoAccess)};
}

// The choice is an index into AccessTypes: 1 gives full access, 0 gives none, and a negative index
// also falls to no access.
uint32_t CAccessCtrlDialogModel::LevelForChoice(int accessTypeChoice) const {
    return accessTypeChoice > 0 ? kFullAccess : kNoAccess;
}

CAccessCtrlDialogModel::AddResult CAccessCtrlDialogModel::Add(int availableIndex, int accessTypeChoice) {
    if (availableIndex < 0 || static_cast<size_t>(availableIndex) >= m_AvailableRows.size())
        return AddResult::NoRow;
    const CSecuritySID sid(m_AvailableSids[static_cast<size_t>(availableIndex)]);
    // Duplicates are judged by SID, not by name, so two principals of the same name can both be
    // listed.
    for (const auto& entry : m_Working) {
        if (entry->GetSid().IsEqual(sid)) {
            theGlobal.MessageBoxByText("This user/group is already here!");
            return AddResult::AlreadyHere;
        }
    }
    const uint32_t level = LevelForChoice(accessTypeChoice);
    m_Working.push_back(std::make_unique<CSecurityAD>(sid, level));
    m_Rows.push_back(MakeRow(m_AvailableRows[static_cast<size_t>(availableIndex)].name, level));
    return AddResult::Added;
}

bool CAccessCtrlDialogModel::Remove(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_Working.size())
        return false;
    m_Working.erase(m_Working.begin() + index);
    m_Rows.erase(m_Rows.begin() + index);
    return true;
}

bool CAccessCtrlDialogModel::ChangeAccessType(int index, int accessTypeChoice) {
    if (index < 0 || static_cast<size_t>(index) >= m_Working.size())
        return false;
    const uint32_t level = LevelForChoice(accessTypeChoice);
    m_Working[static_cast<size_t>(index)]->SetAccessLevel(level);
    // Only the access text changes; the name is taken over from the old row without asking the
    // query again.
    m_Rows[static_cast<size_t>(index)] = MakeRow(m_Rows[static_cast<size_t>(index)].name, level);
    return true;
}

// Hands over fresh copies, so the working list survives and the model can be edited and applied
// again.
void CAccessCtrlDialogModel::ApplyToSource() {
    std::vector<std::unique_ptr<CSecurityAD>> entries;
    entries.reserve(m_Working.size());
    for (const auto& entry : m_Working)
        entries.push_back(std::make_unique<CSecurityAD>(entry->GetSid(), entry->GetAccessLevel()));
    m_Source.ReplaceEntries(std::move(entries));
}
