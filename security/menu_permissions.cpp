/*
 * Loads, saves and applies the permissions of the program's menu commands. LoadMenuPermissions
 * parses the file into a sorted entry array, builds one tree per permission menu over those
 * entries, and publishes both as a shared state; a file it cannot use leads to a refused state
 * instead. The command queries and SaveMenuPermissions take the state from GetMenuPermissions, and
 * StripMenu uses the queries to cut refused commands out of a menu. Tree leaves and the array
 * share the same entry objects, so an edit made through a tree is what the queries see and what a
 * save writes.
 */
#include "security/menu_permissions.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "foundation/process_state.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "security/security_query.h"

namespace {

constexpr uint32_t kRecordVersion = 1;
constexpr uint32_t kFileVersion = 1;
constexpr uint32_t kNewerVersionMessage = 243;
constexpr uint32_t kMenuPermissionCommand = 32954;

using platform::ArchiveException;

// Reads a record's version word; a newer one shows message 243 and abandons the load.
uint32_t ReadRecordVersion(platform::Archive& ar) {
    const uint32_t version = ar.ReadU32();
    platform::RefuseImpossibleVersion(version, "record");
    if (version > kRecordVersion) {
        theGlobal.MessageBoxById(kNewerVersionMessage, MB_OK | MB_ICONEXCLAMATION);
        WriteTraceUnsigned("Menu permissions: record version %u is newer than this program", version);
        throw platform::UserException();
    }
    return version;
}

// Built once, on first use, and then shared by every parse. The security classes are registered
// too because each menu entry stores an access list inside its own record.
const platform::ArchiveClassRegistry& MenuPermissionClasses() {
    static const platform::ArchiveClassRegistry registry = [] {
        platform::ArchiveClassRegistry r;
        RegisterSecurityArchiveClasses(r);
        r.Register<CMenuItemNode>("CMenuItemNode");
        return r;
    }();
    return registry;
}

// Starts with an empty state rather than null, so the queries can use the pointer before anything
// has been loaded.
struct PermissionHolder {
    std::mutex lock;
    std::shared_ptr<const MenuPermissionState> state = std::make_shared<MenuPermissionState>();
};

PermissionHolder& Holder() {
    static PermissionHolder holder;
    return holder;
}

// Swaps the pointer and leaves the former state alone: whoever fetched it earlier keeps it alive
// and goes on reading it. The count goes to the global settings after the lock is released.
void Publish(std::shared_ptr<const MenuPermissionState> state, int count) {
    PermissionHolder& holder = Holder();
    {
        std::lock_guard lock(holder.lock);
        holder.state = std::move(state);
    }
    theGlobal.SetMenuItemCount(count);
}

bool SecurityActive() { return (theGlobal.GetSecurityFlags() & kSecurityActive) != 0; }

std::string MenuPermissionFilePath() {
    std::string path;
    theGlobal.GetMenuPermissionFile(path);
    return path;
}

// Whether `items` lets the logged-in user change menu permissions; a command without an entry
// gets an open one when the trees are built, so it counts as allowed.
bool MayChangeMenuPermissions(const CMenuItemArray& items) {
    const auto entry = items.FindEntry(kMenuPermissionCommand);
    return !entry || entry->GetAccessLevel() > 0;
}

// Builds the trees of every permission menu, in ascending menu id order.
std::vector<std::shared_ptr<CMenuTreeNode>> BuildMenuTrees(CMenuItemArray& items) {
    std::vector<std::shared_ptr<CMenuTreeNode>> trees;
    for (const MenuResourceDef& menu : ProgramMenuResources()) {
        uint32_t id = 0;
        if (!CDNCGlobal::IsPermissionMenu(menu.id, id))
            continue;
        auto root = std::make_shared<CMenuTreeNode>();
        root->LoadMenuResource(id, items);
        trees.push_back(std::move(root));
    }
    return trees;
}

// Walks nested pop-ups to any depth. A command found in two places is listed twice, which does no
// harm to the membership test it feeds.
void CollectCommands(const std::vector<MenuItemDef>& menu, std::vector<uint32_t>& ids) {
    for (const MenuItemDef& item : menu) {
        if (item.IsPopup())
            CollectCommands(item.children, ids);
        else if (item.kind == MenuItemKind::kCommand)
            ids.push_back(item.commandId);
    }
}

// Whether a permission could restrict the command: it is on one of the permission menus.
bool IsPermissionMenuCommand(uint32_t commandId) {
    // Gathered once and kept, as the result depends on the menu resources and not on the login or
    // the loaded file. Top-level items outside a pop-up are left out, just as LoadMenuResource
    // leaves them out of the trees.
    static const std::vector<uint32_t> ids = [] {
        std::vector<uint32_t> found;
        for (const MenuResourceDef& menu : ProgramMenuResources()) {
            uint32_t id = 0;
            if (!CDNCGlobal::IsPermissionMenu(menu.id, id))
                continue;
            // What the permission trees show: the commands under the menu's pop-ups.
            if (const MenuResourceDef* shown = FindMenuResource(id)) {
                for (const MenuItemDef& item : shown->items) {
                    if (item.IsPopup())
                        CollectCommands(item.children, found);
                }
            }
        }
        // The binary search below needs ascending ids, and the ids are gathered in menu order.
        std::sort(found.begin(), found.end());
        return found;
    }();
    return std::binary_search(ids.begin(), ids.end(), commandId);
}

// Reports a refusal in the trace and to the user; the state itself is published by the caller. The
// flag repairable just picks the advice: write a good file now, or wait for an administrator.
void RefuseFile(const std::string& path, const std::string& reason, bool repairable) {
    WriteTraceText("Menu permissions: refused: %s", reason);
    theGlobal.MessageBoxByText(
        "The menu-permission file \"" + DisplayName(path) + "\" cannot be used (" + reason + ").\n" +
            (repairable ? "Every menu command stays refused. As the administrator you may write a good file: "
                          "Administrator > Assign Menu Permissions..., then OK."
                        : "Every menu command stays refused until an administrator writes a good file (Assign Menu "
                          "Permissions... in the program run as the administrator) or the file is replaced."),
        MB_OK | MB_ICONSTOP);
}

// -1: the real answer; 0 or 1 chosen by a test.
std::atomic<int> g_AdministratorForTesting{-1};

}  // namespace

// ---- CMenuItemNode -------------------------------------------------------------------------

void CMenuItemNode::Serialize(platform::Archive& ar) {
    // The order of fields is the stored format: version, value, command id, then the access list.
    // Both branches must change together, and a changed layout needs a new record version.
    if (ar.IsStoring()) {
        ar.WriteU32(kRecordVersion);
        ar.WriteI32(m_Value);
        ar.WriteU32(m_CommandId);
    } else {
        ReadRecordVersion(ar);
        m_Value = ar.ReadI32();
        m_CommandId = ar.ReadU32();
    }
    // Serves both directions, since the list asks the archive itself whether it is storing. It has
    // no version word of its own, so the one above covers it too.
    m_Access.Serialize(ar);
}

// ---- CMenuItemArray ------------------------------------------------------------------------

void CMenuItemArray::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kRecordVersion);
        ar.WriteObjectList(m_Items);
        return;
    }
    ReadRecordVersion(ar);
    std::vector<std::unique_ptr<CMenuItemNode>> loaded = ar.ReadOwnedObjectList<CMenuItemNode>();
    std::vector<std::shared_ptr<CMenuItemNode>> items;
    items.reserve(loaded.size());
    // Ids must rise strictly: 10, 20, 30 is accepted, while 10, 20, 20 throws at the third entry
    // because 20 >= 20.
    for (auto& entry : loaded) {
        // Searches run by binary search: an entry out of order or twice would hide commands.
        if (!items.empty() && items.back()->GetCommandId() >= entry->GetCommandId())
            throw ArchiveException(ArchiveException::Cause::kBadData,
                                   "menu permission entries out of order or repeated (command " +
                                       std::to_string(entry->GetCommandId()) + ")");
        items.push_back(std::move(entry));
    }
    // Reached after every entry has passed, so a load that throws leaves the array as it was.
    m_Items = std::move(items);
}

const std::shared_ptr<CMenuItemNode>& CMenuItemArray::GetItem(int index) const {
    if (index < 0 || index >= GetCount())
        throw std::invalid_argument("menu permission index out of range");
    return m_Items[static_cast<size_t>(index)];
}

// Returns the position or -1. With ids 10, 20, 30, searching 20 stops at index 1 and matches;
// searching 25 stops at the entry 30, which differs, and gives -1.
int CMenuItemArray::FindCommand(uint32_t id) const {
    const auto it = std::lower_bound(m_Items.begin(), m_Items.end(), id,
                                     [](const auto& entry, uint32_t value) { return entry->GetCommandId() < value; });
    if (it == m_Items.end() || (*it)->GetCommandId() != id)
        return -1;
    return static_cast<int>(it - m_Items.begin());
}

// Keeps the array sorted and free of repeats. With ids 10, 20, 30, inserting 25 finds the entry
// 30, sees 20 before it and inserts at index 2; inserting 20 also finds 30, sees 20 before it and
// returns -1. Positions obtained earlier may be off by one after an insertion.
int CMenuItemArray::InsertCommand(uint32_t id, int32_t value) {
    const auto it = std::upper_bound(m_Items.begin(), m_Items.end(), id,
                                     [](uint32_t v, const auto& entry) { return v < entry->GetCommandId(); });
    if (it != m_Items.begin() && (*std::prev(it))->GetCommandId() == id)
        return -1;
    const auto inserted = m_Items.insert(it, std::make_shared<CMenuItemNode>(id, value));
    return static_cast<int>(inserted - m_Items.begin());
}

// Hands out shared ownership, so the entry outlives a later replacement of the array's contents.
std::shared_ptr<CMenuItemNode> CMenuItemArray::FindEntry(uint32_t id) const {
    const int index = FindCommand(id);
    return index < 0 ? nullptr : m_Items[static_cast<size_t>(index)];
}

// ---- CMenuTreeNode -------------------------------------------------------------------------

std::string GetMenuTreeName(uint32_t menuId) {
    uint32_t stringId = 0;
    switch (menuId) {
    case 125: stringId = 520; break;
    case 126: stringId = 522; break;
    case 128: stringId = 521; break;
    case 129: stringId = 524; break;
    case 158: stringId = 523; break;
    case 175: stringId = 526; break;
    default: return "Untitled";
    }
    return LoadResourceString(stringId);
}

// Fills this node as the root of one menu. An unknown menu id leaves the node and the entries
// untouched.
void CMenuTreeNode::LoadMenuResource(uint32_t menuId, CMenuItemArray& items) {
    const MenuResourceDef* menu = FindMenuResource(menuId);
    if (!menu)
        return;
    m_Name = GetMenuTreeName(menuId);
    for (const MenuItemDef& item : menu->items) {
        // Top-level items that are not pop-ups get no node and thus no entry.
        // IsPermissionMenuCommand follows the same rule, and the two must stay in step.
        if (!item.IsPopup())
            continue;
        auto child = std::make_unique<CMenuTreeNode>();
        child->m_Name = MenuItemLabel(item.text);
        AddTail(std::move(child))->BuildFromMenu(item.children, items);
    }
}

void CMenuTreeNode::BuildFromMenu(const std::vector<MenuItemDef>& menu, CMenuItemArray& items) {
    for (const MenuItemDef& item : menu) {
        if (item.IsSeparator())
            continue;
        auto child = std::make_unique<CMenuTreeNode>();
        child->m_Name = MenuItemLabel(item.text);
        // The returned address stays valid while later siblings are added, because the vector
        // holds pointers to the nodes and not the nodes themselves.
        CMenuTreeNode* added = AddTail(std::move(child));
        if (item.IsPopup())
            added->BuildFromMenu(item.children, items);
        else
            added->BindCommand(item.commandId, items);
    }
}

// Makes this node a leaf tied to the entry for the id. A command that appears in several menus
// gets one entry shared by all its leaves, so changing its permissions in one tree changes them in
// the others.
void CMenuTreeNode::BindCommand(uint32_t id, CMenuItemArray& items) {
    m_Leaf = true;
    m_Entry = items.FindEntry(id);
    if (!m_Entry) {
        items.InsertCommand(id, 1);
        // This second search finds the entry: InsertCommand declines just when the id exists
        // already, and the first search has ruled that out.
        m_Entry = items.FindEntry(id);
    }
}

// The child must not be null, as its parent link is set first. This node takes ownership, and the
// returned pointer is for use, not for deletion.
CMenuTreeNode* CMenuTreeNode::AddHead(std::unique_ptr<CMenuTreeNode> child) {
    child->m_Parent = this;
    m_Children.insert(m_Children.begin(), std::move(child));
    return m_Children.front().get();
}

CMenuTreeNode* CMenuTreeNode::AddTail(std::unique_ptr<CMenuTreeNode> child) {
    child->m_Parent = this;
    m_Children.push_back(std::move(child));
    return m_Children.back().get();
}

// Gives the child back to the caller and clears its parent link, so the detached node does not
// point at a parent that may be destroyed before it.
std::unique_ptr<CMenuTreeNode> CMenuTreeNode::RemoveHead() {
    if (m_Children.empty())
        return nullptr;
    std::unique_ptr<CMenuTreeNode> head = std::move(m_Children.front());
    m_Children.erase(m_Children.begin());
    head->m_Parent = nullptr;
    return head;
}

// ---- The file ------------------------------------------------------------------------------

uint32_t ParseMenuPermissionFile(std::span<const uint8_t> bytes, CMenuItemArray& items) {
    platform::Archive ar = platform::Archive::ForLoading(bytes, MenuPermissionClasses());
    const uint32_t version = ar.ReadU32();
    platform::RefuseImpossibleVersion(version, "file");
    if (version > kFileVersion)
        return version;
    const uint32_t count = ar.ReadU32();
    CMenuItemArray loaded;
    loaded.Serialize(ar);
    // The count is stored apart from the list and serves as a cross-check: a header saying 12 over
    // a list of 11 entries is refused.
    if (count != static_cast<uint32_t>(loaded.GetCount()))
        throw ArchiveException(ArchiveException::Cause::kBadData,
                               "the entry count " + std::to_string(count) + " disagrees with the " +
                                   std::to_string(loaded.GetCount()) + " entries stored");
    items = std::move(loaded);
    return version;
}

// Must write the fields in the order ParseMenuPermissionFile reads them. The parameter is not
// const because one Serialize method both stores and loads.
std::vector<uint8_t> FormatMenuPermissionFile(CMenuItemArray& items) {
    platform::Archive ar = platform::Archive::ForStoring();
    ar.WriteU32(kFileVersion);
    ar.WriteU32(static_cast<uint32_t>(items.GetCount()));
    items.Serialize(ar);
    return ar.TakeBuffer();
}

// ---- Loading, saving and queries -----------------------------------------------------------

std::shared_ptr<const MenuPermissionState> GetMenuPermissions() {
    // The lock covers copying the pointer, not the use of the state. The constness of the result
    // does not reach the entries, so dialog edits show up in the state that other callers hold.
    PermissionHolder& holder = Holder();
    std::lock_guard lock(holder.lock);
    return holder.state;
}

// Returns false just when a file exists and is refused. With security inactive it returns true and
// leaves the published state as it is.
bool LoadMenuPermissions() {
    if (!SecurityActive())
        return true;
    const std::string path = MenuPermissionFilePath();
    auto items = std::make_shared<CMenuItemArray>();

    std::error_code ec;
    // The link itself is examined, not its target, so a link pointing nowhere counts as an
    // existing file and goes to the reader. With no file at all the load continues with an empty
    // array, and building the trees adds the entries.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        std::string refusal;
        bool damaged = false;
        try {
            const std::vector<uint8_t> bytes = platform::ReadWholeFile(path);
            const uint32_t version = ParseMenuPermissionFile(bytes, *items);
            // File version 2 ends here with the reason "newer version 2" and damaged still false,
            // so a user who is not the administrator sees message 243 alone.
            if (version > kFileVersion) {
                theGlobal.MessageBoxById(kNewerVersionMessage, MB_OK | MB_ICONEXCLAMATION);
                refusal = "newer version " + std::to_string(version);
            }
        } catch (const platform::UserException&) {
            refusal = "newer version";  // message 243 was shown
        } catch (const ArchiveException& e) {
            refusal = e.what();
            damaged = true;
        }
        // An empty reason means the file was accepted; every path that rejects it sets some text.
        if (!refusal.empty()) {
            WriteTraceText("Menu permissions: %s not used", path);
            // Uses its own new items, so nothing parsed from the rejected file gets into the
            // published state.
            auto refused = std::make_shared<MenuPermissionState>();
            refused->refused = true;
            refused->repairable = RunsAsAdministrator();
            // The administrator's dialog starts from open entries for every command.
            if (refused->repairable)
                refused->trees = BuildMenuTrees(*refused->items);
            // A newer file was named by message 243 already; the administrator learns the way out.
            if (damaged || refused->repairable)
                RefuseFile(path, refusal, refused->repairable);
            // Published before the switch is handled below, so the refusal is already in force
            // while that message box is open.
            Publish(std::move(refused), 0);
            if (theGlobal.GetRemoveSecurity()) {
                // Nobody's right to throw the permissions away can be checked now.
                WriteTraceText("Menu permissions: remove-security switch refused: %s cannot be used", path);
                theGlobal.SetRemoveSecurity(0);
                theGlobal.MessageBoxByText(
                    "The /Removesecurity switch was ignored: the menu-permission file cannot "
                    "be used, so nobody's right to remove security can be checked.",
                    MB_OK | MB_ICONEXCLAMATION);
            }
            return false;
        }
    }

    // The right is checked against the entries just read from the file, not against the state
    // published earlier. Without a file there is no entry for the command, which counts as
    // allowed.
    if (theGlobal.GetRemoveSecurity()) {
        if (MayChangeMenuPermissions(*items)) {
            std::filesystem::remove(path, ec);
            WriteTraceText("Menu permissions: %s deleted (remove-security switch)", path);
            // A new array drops the restrictions read from the file; the trees built below fill it
            // with new entries.
            items = std::make_shared<CMenuItemArray>();
        } else {
            // Only someone allowed to assign menu permissions may throw them away.
            WriteTraceText("Menu permissions: remove-security switch refused for user %s", GetCurrentUserDisplayName());
            // Clears the switch so that later readers of the setting do not act on a request that
            // was turned down.
            theGlobal.SetRemoveSecurity(0);
            theGlobal.MessageBoxByText(
                "The /Removesecurity switch was ignored: you are not allowed to change the "
                "menu permissions.",
                MB_OK | MB_ICONEXCLAMATION);
        }
    }

    auto state = std::make_shared<MenuPermissionState>();
    // Must come before the count is taken in the Publish call, since building the trees may add
    // entries.
    state->trees = BuildMenuTrees(*items);
    state->items = items;
    Publish(std::move(state), items->GetCount());
    return true;
}

// Returns true when the file was written, and also when security is inactive and there was nothing
// to do.
bool SaveMenuPermissions(MenuPermissionSave how) {
    if (!SecurityActive())
        return true;
    const std::shared_ptr<const MenuPermissionState> state = GetMenuPermissions();
    const std::string path = MenuPermissionFilePath();
    // Other saves must not overwrite a file that could not be read, because the state in memory
    // does not hold what that file says.
    if (state->refused && how != MenuPermissionSave::kFromPermissionDialog) {
        WriteTraceText("Menu permissions: %s is refused and kept as it is", path);
        return false;
    }
    try {
        // The whole file is formatted in memory first, so an error at this stage leaves the stored
        // file unchanged.
        const std::vector<uint8_t> bytes = FormatMenuPermissionFile(*state->items);
        platform::WriteFileAtomically(path, bytes);
        // The refusal is lifted after the write has succeeded; a failed write keeps it. The copy
        // shares its entries and trees with the old state, so a dialog still holding that one
        // edits the same objects.
        if (state->refused) {
            auto accepted = std::make_shared<MenuPermissionState>(*state);
            accepted->refused = false;
            Publish(std::move(accepted), state->items->GetCount());
        }
        return true;
    } catch (const ArchiveException& e) {
        WriteTraceText("Menu permissions: cannot write: %s", e.what());
        theGlobal.MessageBoxByText(
            "The menu-permission file \"" + DisplayName(path) + "\" cannot be written (" + e.what() + ").",
            MB_OK | MB_ICONSTOP);
        return false;
    }
}

// The strict query: a command without an entry is not allowed. A pending login refuses before the
// other tests are reached, and in a refused state just the permission command passes, for the
// administrator alone.
bool IsCommandAllowed(uint32_t id) {
    if ((theGlobal.GetSecurityFlags() & kSecurityLoginPending) != 0)
        return false;
    if (EverythingAllowed())
        return true;
    const std::shared_ptr<const MenuPermissionState> state = GetMenuPermissions();
    if (state->refused)
        return state->repairable && id == kMenuPermissionCommand;
    const auto entry = state->items->FindEntry(id);
    return entry && entry->GetAccessLevel() > 0;
}

// The counterpart for menus, and not the plain opposite of IsCommandAllowed. With a usable file
// and security active, a command without an entry is neither allowed there nor refused here, so
// commands outside the permission menus stay visible.
bool IsMenuCommandRefused(uint32_t id) {
    const int flags = theGlobal.GetSecurityFlags();
    if ((flags & kSecurityLoginPending) != 0)
        return IsPermissionMenuCommand(id);
    if ((flags & kSecurityActive) == 0 || EverythingAllowed())
        return false;
    const std::shared_ptr<const MenuPermissionState> state = GetMenuPermissions();
    // In a repairable refusal command 32954 stays in the menu, as it is the way to write a good
    // file; other commands of the permission menus are refused.
    if (state->refused)
        return IsPermissionMenuCommand(id) && !(state->repairable && id == kMenuPermissionCommand);
    const auto entry = state->items->FindEntry(id);
    return entry && entry->GetAccessLevel() == 0;
}

// True means the item at index is gone and the next one has moved into its place, so a caller
// walking the menu must look at the same index again.
bool RemoveRefusedCommand(std::vector<MenuItemDef>& items, size_t index) {
    if (index >= items.size() || items[index].kind != MenuItemKind::kCommand ||
        !IsMenuCommandRefused(items[index].commandId))
        return false;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// Edits the menu in place, submenus included. Separators are tidied after the commands are gone,
// because removing commands is what can leave separators at the edges or side by side.
void StripMenu(std::vector<MenuItemDef>& items) {
    // Pass 1: refused commands; pop-ups are stripped and kept even when emptied.
    for (size_t i = 0; i < items.size();) {
        if (items[i].IsPopup())
            StripMenu(items[i].children);
        else if (!items[i].IsSeparator() && RemoveRefusedCommand(items, i))
            continue;
        ++i;
    }
    // Pass 2: a separator first, last or after another one goes.
    bool previousWasSeparator = false;
    for (size_t i = 0; i < items.size();) {
        if (items[i].IsSeparator()) {
            // For command, separator, separator, command the first separator stays and the second
            // goes. For command, separator, separator the second goes as the last item, which
            // leaves the first one at the end for the loop below.
            if (i == 0 || i + 1 == items.size() || previousWasSeparator) {
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // Set just for a separator that stays; an erased one does not count as the previous
            // item.
            previousWasSeparator = true;
        } else {
            previousWasSeparator = false;
        }
        ++i;
    }
    // A separator kept before the doubled ones that followed it may be last now.
    while (!items.empty() && items.back().IsSeparator())
        items.pop_back();
}

// With the allow-all flag the menu is left exactly as it was. Otherwise the separators are tidied
// even if no command is refused.
void ApplyMenuPermissions(std::vector<MenuItemDef>* items) {
    if (!items || (theGlobal.GetSecurityFlags() & kSecurityAllowAll) != 0)
        return;
    StripMenu(*items);
}

bool RunsAsAdministrator() {
    const int chosen = g_AdministratorForTesting.load();
    // A value of 0 or 1 overrides the real answer; -1 falls through to the effective user id,
    // where 0 is root.
    return chosen >= 0 ? chosen == 1 : ::geteuid() == 0;
}

// Sets the new value and fetches the old one in a single step, so nested scopes restore correctly
// when they end in reverse order.
ScopedRunsAsAdministrator::ScopedRunsAsAdministrator(bool administrator)
    : m_Previous(g_AdministratorForTesting.exchange(administrator ? 1 : 0)) {}

ScopedRunsAsAdministrator::~ScopedRunsAsAdministrator() { g_AdministratorForTesting.store(m_Previous); }

void ResetMenuPermissionsForTesting() { Publish(std::make_shared<MenuPermissionState>(), 0); }

namespace {
const ProcessStateReset g_ResetMenuPermissions("menu permissions", ResetMenuPermissionsForTesting);
}  // namespace
