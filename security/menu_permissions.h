// Menu permissions: one permission entry (command id and access list) per command of the
// program's permission menus, kept sorted by command id, stored in "Zorvanta.zml" beside the
// program, and the menu trees the menu-permission dialog shows.
//
// File: u32 version 1 (0 and 1 are read); u32 entry count; the CMenuItemArray record (u32 1,
// then the object array: count and each CMenuItemNode with its class tag); each CMenuItemNode:
// u32 1, i32 value, u32 command id, access list. The entry count must match the array.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "resources/menu_table.h"
#include "security/access_list.h"

// One permission entry.
class CMenuItemNode : public platform::ArchiveObject {
public:
    CMenuItemNode() = default;
    CMenuItemNode(uint32_t commandId, int32_t value) : m_Value(value), m_CommandId(commandId) {}

    std::string_view GetArchiveClassName() const override { return "CMenuItemNode"; }
    void Serialize(platform::Archive& ar) override;

    uint32_t GetCommandId() const { return m_CommandId; }
    int32_t GetValue() const { return m_Value; }
    // The logged-in user's lowest level in the access list.
    uint32_t GetAccessLevel() const { return m_Access.GetLowestAccessLevel(); }
    CSecurityACList& GetAccessList() { return m_Access; }
    const CSecurityACList& GetAccessList() const { return m_Access; }

private:
    int32_t m_Value = 1;
    uint32_t m_CommandId = 0;
    CSecurityACList m_Access;
};

// The entries, ascending by command id, no id twice. Entries are shared so that a tree or an
// open dialog holding one keeps it alive when the permissions are loaded again.
class CMenuItemArray : public platform::ArchiveObject {
public:
    std::string_view GetArchiveClassName() const override { return "CMenuItemArray"; }
    // Loading refuses entries out of order or twice (platform::ArchiveException).
    void Serialize(platform::Archive& ar) override;

    int GetCount() const { return static_cast<int>(m_Items.size()); }
    // The entry at index; throws std::invalid_argument outside the array.
    const std::shared_ptr<CMenuItemNode>& GetItem(int index) const;
    // Index of the entry with that id, -1 when none.
    int FindCommand(uint32_t id) const;
    // Inserts a new entry (value, id, empty access list) in id order; answers its index, or -1
    // when the id already has an entry.
    int InsertCommand(uint32_t id, int32_t value);
    std::shared_ptr<CMenuItemNode> FindEntry(uint32_t id) const;

private:
    std::vector<std::shared_ptr<CMenuItemNode>> m_Items;
};

// A node of a menu tree: a whole menu, a pop-up, or a command (leaf) bound to its entry.
class CMenuTreeNode {
public:
    CMenuTreeNode() = default;
    CMenuTreeNode(const CMenuTreeNode&) = delete;
    CMenuTreeNode& operator=(const CMenuTreeNode&) = delete;

    // Fills this root from the menu resource: its name, then one child per top-level pop-up.
    // Commands are bound to their entries in `items`, creating missing ones.
    void LoadMenuResource(uint32_t menuId, CMenuItemArray& items);
    // Appends one child per item of `menu` (separators skipped), pop-ups filled the same way.
    void BuildFromMenu(const std::vector<MenuItemDef>& menu, CMenuItemArray& items);
    // Makes this node a leaf bound to the entry of `id`, creating the entry when missing.
    void BindCommand(uint32_t id, CMenuItemArray& items);

    CMenuTreeNode* AddHead(std::unique_ptr<CMenuTreeNode> child);
    CMenuTreeNode* AddTail(std::unique_ptr<CMenuTreeNode> child);
    std::unique_ptr<CMenuTreeNode> RemoveHead();

    bool IsLeaf() const { return m_Leaf; }
    const std::string& GetName() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }
    CMenuTreeNode* GetParent() const { return m_Parent; }
    const std::shared_ptr<CMenuItemNode>& GetEntry() const { return m_Entry; }
    const std::vector<std::unique_ptr<CMenuTreeNode>>& GetChildren() const { return m_Children; }

private:
    bool m_Leaf = false;
    std::shared_ptr<CMenuItemNode> m_Entry;
    std::string m_Name = "Untitled";
    CMenuTreeNode* m_Parent = nullptr;
    std::vector<std::unique_ptr<CMenuTreeNode>> m_Children;
};

// Name of a permission menu's tree root (string 520, 522, 521, 523, 526; 524 for menu 129),
// "Untitled" for any other menu.
std::string GetMenuTreeName(uint32_t menuId);

// The permission entries and menu trees held for the settings object.
struct MenuPermissionState {
    std::shared_ptr<CMenuItemArray> items = std::make_shared<CMenuItemArray>();
    std::vector<std::shared_ptr<CMenuTreeNode>> trees;  // one per permission menu, by menu id
    // The file was refused (damaged, newer, unreadable): every command a permission could
    // restrict is refused, and only the permission dialog may write the file.
    bool refused = false;
    // With a refused file: the program runs as the administrator, who may reach the permission
    // dialog (over a fresh set of open entries) to write a good file; nothing else is allowed.
    bool repairable = false;
};

// Whether the program runs as the administrator (effective user id 0): who may replace the
// program's files anyway, and so may write a good menu-permission file over a refused one.
bool RunsAsAdministrator();
// Tests choose the answer (null: the real one) while the object lives.
class ScopedRunsAsAdministrator {
public:
    explicit ScopedRunsAsAdministrator(bool administrator);
    ~ScopedRunsAsAdministrator();
    ScopedRunsAsAdministrator(const ScopedRunsAsAdministrator&) = delete;
    ScopedRunsAsAdministrator& operator=(const ScopedRunsAsAdministrator&) = delete;

private:
    int m_Previous;
};

// The current permissions (a snapshot: a later load replaces it without touching holders).
std::shared_ptr<const MenuPermissionState> GetMenuPermissions();

// Reads the menu-permission file and builds the trees while security is active (nothing
// otherwise). Trees of an earlier load are replaced, not kept beside the new ones. With the
// remove-security switch the file is deleted instead of read, unless the loaded permissions
// refuse the logged-in user the menu-permission command: then the switch is ignored (and
// cleared) with a message. A file that cannot be read, is damaged or is newer is refused with a
// message: no entries are kept, every command of the permission menus is refused, the
// remove-security switch is refused (nobody's right to it can be checked), and the answer is false;
// only the administrator (RunsAsAdministrator) may still open the permission dialog to write a
// good file, and the message says so.
bool LoadMenuPermissions();
// Who asks for the file to be written: a refused file is replaced only by an explicit save of
// the permission dialog, never by "Save All" writing the empty set over it.
enum class MenuPermissionSave { kOrdinary, kFromPermissionDialog };
// While security is active, writes the file (atomically); false with a message on failure, and
// false (traced) for an ordinary save while the file is refused.
bool SaveMenuPermissions(MenuPermissionSave how = MenuPermissionSave::kOrdinary);

// True when the security flags are 0 or hold bit 4; else true only when the command has an
// entry whose lowest level for the logged-in user is above 0.
bool IsCommandAllowed(uint32_t id);

// Deletes `items[index]` when it is a command whose entry gives the user level 0, or, while the
// file is refused, any command of the permission menus.
bool RemoveRefusedCommand(std::vector<MenuItemDef>& items, size_t index);
// Whether the menu permissions take the command away (what RemoveRefusedCommand removes): its
// entry refuses the logged-in user, or the file was refused, or a login is pending. The windows
// disable such a command wherever it shows (menus built before the permissions changed, toolbar,
// keys) and never carry it out.
bool IsMenuCommandRefused(uint32_t id);
// Removes refused commands (recursively; pop-ups stay even when emptied), then each separator
// that comes first or follows another separator; one at the end stays.
void StripMenu(std::vector<MenuItemDef>& items);
// StripMenu unless everything is allowed (flag bit 4) or there is no menu.
void ApplyMenuPermissions(std::vector<MenuItemDef>* items);

// Parses a menu-permission file's bytes into `items` (tests and the loader). Throws
// platform::ArchiveException for damage (an entry count that disagrees with the array
// included) and platform::UserException after a newer record. Answers the file version; a
// version above 1 leaves `items` empty.
uint32_t ParseMenuPermissionFile(std::span<const uint8_t> bytes, CMenuItemArray& items);
// The file's bytes for `items`.
std::vector<uint8_t> FormatMenuPermissionFile(CMenuItemArray& items);

// Forgets the loaded permissions (tests).
void ResetMenuPermissionsForTesting();
