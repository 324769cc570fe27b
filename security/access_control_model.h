#pragma once
// What the access-control dialog does without its window: it edits a working copy of one access
// list (a node's object permissions, or one menu command's permissions) and hands the copy back
// to the source list only on OK. The dialog shows Rows() and AvailableRows() and calls the
// operations with the row the operator has focused.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "security/access_list.h"
#include "security/security_items.h"

class CSecurityQuery;

// Control ids of the dialog (resource 261).
inline constexpr int kAccessCurrentListControl = 1235;
inline constexpr int kAccessTypeControl = 1236;
inline constexpr int kAccessAddControl = 1237;
inline constexpr int kAccessRemoveControl = 1238;
inline constexpr int kAccessAvailableListControl = 1239;
inline constexpr int kAccessTypeLabelControl = 1243;
inline constexpr int kAccessTitleControl = 1244;

enum class AccessListMode { Node, Menu };

class CAccessCtrlDialogModel {
public:
    struct Row {
        std::string name;
        std::string accessType;  // node mode only
    };
    struct AvailableRow {
        std::string name;
        std::string description;
    };
    enum class AddResult { Added, AlreadyHere, NoRow };

    // Copies the source's entries into the working list. `query` may be null (no users).
    CAccessCtrlDialogModel(CSecurityACList& source, AccessListMode mode, std::string title,
                           std::shared_ptr<CSecurityQuery> query);

    AccessListMode Mode() const { return m_Mode; }
    const std::string& Title() const { return m_Title; }
    // Column titles of the current list (name and access type) and the available list.
    std::vector<std::string> CurrentColumns() const;
    std::vector<std::string> AvailableColumns() const;
    // The access-type choices ("No Access", "Full Access"), in both modes.
    std::vector<std::string> AccessTypes() const;

    const std::vector<Row>& Rows() const { return m_Rows; }
    const std::vector<AvailableRow>& AvailableRows() const { return m_AvailableRows; }
    // Level of the working entry shown in current row `index`.
    uint32_t LevelAt(std::size_t index) const { return m_Working.at(index)->GetAccessLevel(); }

    // Adds the available row (users first, then groups) with the level the access-type choice
    // gives (8 for any choice but the first, else 0). A principal already
    // listed is refused with "This user/group is already here!".
    AddResult Add(int availableIndex, int accessTypeChoice);
    // Removes current row `index`; false when there is no such row.
    bool Remove(int index);
    // Sets the level of current row `index` from the access-type choice.
    bool ChangeAccessType(int index, int accessTypeChoice);
    // OK: the source list's entries are replaced by the working entries, in order.
    void ApplyToSource();

private:
    Row MakeRow(const std::string& name, uint32_t level) const;
    uint32_t LevelForChoice(int accessTypeChoice) const;

    CSecurityACList& m_Source;
    AccessListMode m_Mode;
    std::string m_Title;
    std::vector<std::unique_ptr<CSecurityAD>> m_Working;
    std::vector<Row> m_Rows;
    std::vector<AvailableRow> m_AvailableRows;
    std::vector<CSecuritySID::Words> m_AvailableSids;
};
