/*
 * Turns a node of the cell tree into list rows and keeps them current as listings arrive, names
 * change and columns are clicked. ShowNode picks a layout and fills m_Rows from child nodes, from
 * a live folder's stored listing, or from a zip or remote listing that is delivered later through
 * a sink. Entries of a listing begin as rows without a node; GetRowNode makes the node on demand
 * and m_TempNodes owns it. Listing the same folder again parks those nodes in m_KeptTempNodes
 * until new rows claim them. The free functions supply texts, widths, sort order and command
 * states.
 */
#include "explorer/cell_list_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_type.h"
#include "celltree/cell_parent_node.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/node_images.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "explorer/folder_listing.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "resources/window_strings.h"

namespace {

constexpr uint32_t kStrShortcutName = 109;
constexpr uint32_t kStrDate = 276;
constexpr uint32_t kStrSize = 277;
constexpr uint32_t kStrTime = 278;
constexpr uint32_t kStrQueueDate = 285;
constexpr uint32_t kStrQueueTime = 286;
constexpr uint32_t kStrCopies = 287;
constexpr uint32_t kStrStatus = 288;
constexpr uint32_t kStrCommand = 289;
constexpr uint32_t kStrCopiesOf = 299;
constexpr uint32_t kStrContinuous = 300;
constexpr uint32_t kStrObjects = 345;
constexpr uint32_t kStrNoStatus = 500;

// Stands as the one entry of a listing that failed. ParseListingEntry recognises it by exact
// comparison and shows a resource text instead, so both sides must use this constant.
constexpr char kLoadError[] = "ERROR: Cannot Load Directory!";

bool VerifyFiles() { return theGlobal.GetVerifyFiles() != 0; }

std::string FormatLocal(int64_t time, const char* format) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return {};
    char text[126];
    // strftime returns 0 when the result does not fit the buffer, so an overlong text comes out
    // empty, just as a time that cannot be converted does.
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

// The first send path of a file node; nothing for other nodes, URLs and files without one. A
// row of a listing names its file by path (a zip entry is not extracted to be looked at).
std::optional<std::string> FirstFilePath(CCellNodeBase& node) {
    auto* file = dynamic_cast<CFileNode*>(&node);
    if (file == nullptr || node.GetNodeType() == CELLNODE_URL)
        return std::nullopt;
    if (node.IsDynamic()) {
        const std::string path = file->GetPath();
        return path.empty() ? std::nullopt : std::optional<std::string>(path);
    }
    CellFileList paths;
    file->GetSendPaths(&paths);
    if (paths.empty())
        return std::nullopt;
    return paths.front();
}

}  // namespace

// ---- Commands ---------------------------------------------------------------------------------------

const std::vector<uint32_t>& CellListCommandIds() {
    using namespace list_cmd;
    static const std::vector<uint32_t> ids = {kOpen,         kEditor, kFind,       kUpdate,     kRename,
                                              kRenameAlt,    kDelete, kDeleteAlt,  kHold,       kRelease,
                                              kSendThisFile, kViewer, kVirtualCnc, kProperties, kPropertiesAlt};
    return ids;
}

// A null node is a valid argument: the cast then gives no schedule, so hold and release are off,
// delete is refused and properties stay available.
bool IsCellListCommandEnabled(uint32_t id, const CCellNodeBase* node) {
    using namespace list_cmd;
    const auto* schedule = dynamic_cast<const CScheduleFileNode*>(node);
    switch (id) {
    case kOpen:
    case kEditor:
    case kViewer:
    case kVirtualCnc:
    case kFind:
    case kUpdate: return true;
    case kRename:
    case kRenameAlt: return CanEditNodeLabel(node);  // never offered where the label edit is refused
    case kDelete:
    case kDeleteAlt:
        if (node == nullptr)
            return false;
        // The type test comes first, so a schedule file can be deleted whatever its CanDelete
        // answers.
        return node->GetNodeType() == CELLNODE_SCHEDULE_FILE || node->CanDelete();
    // Hold needs status 3 and release needs status 2, so the two are never enabled together.
    case kHold: return schedule != nullptr && schedule->GetStatus() == 3;
    case kRelease: return schedule != nullptr && schedule->GetStatus() == 2;
    case kSendThisFile: return false;  // nothing to carry out in this view
    case kProperties:
    case kPropertiesAlt: return node == nullptr || (!node->IsBusy() && !node->IsSelfOrAncestorRunning());
    default: return false;
    }
}

// ---- Columns ----------------------------------------------------------------------------------------

std::vector<CellListColumn> CellListColumns(int layout, bool status) {
    auto col = [](uint32_t id, bool right = false) { return CellListColumn{LoadResourceString(id), right}; };
    switch (layout) {
    case kListLayoutFiles: return {col(kStrShortcutName), col(kStrDate), col(kStrTime), col(kStrSize, true)};
    case kListLayoutSchedule:
        return {col(kStrShortcutName), col(kStrCommand, true), col(kStrQueueDate),
                col(kStrQueueTime),    col(kStrCopies, true),  col(kStrStatus, true)};
    case kListLayoutObjects:
        // A status listing gets one column without a heading, because its content is a message and
        // not a set of objects.
        if (status)
            return {CellListColumn{}};
        return {col(kStrObjects)};
    default: return {};
    }
}

// Every layout other than files and schedule shares the third row of widths, so an unknown value
// is treated like the objects layout.
ColumnWidthRow CellListWidthRow(int layout) {
    switch (layout) {
    case kListLayoutFiles: return ColumnWidthRow::CellListMode0;
    case kListLayoutSchedule: return ColumnWidthRow::CellListMode1;
    default: return ColumnWidthRow::CellListMode2;
    }
}

int CellListColumnWidth(int layout, std::size_t column, int clientWidth, int contentWidth) {
    // A stored width of 0 or more wins, so a column saved as 0 keeps that width. A negative value
    // means nothing is stored, and the width is worked out from a share of the client area: with
    // clientWidth 499 the files layout passes on (499 + 1) / 5 = 100.
    const int stored = GetColumnWidth(CellListWidthRow(layout), column);
    if (stored >= 0)
        return stored;
    switch (layout) {
    case kListLayoutFiles: return AutomaticColumnWidth((clientWidth + 1) / 5, contentWidth);
    case kListLayoutSchedule: return AutomaticColumnWidth((clientWidth + 1) / 7, contentWidth);
    default: return AutomaticColumnWidth(clientWidth + 1, contentWidth);
    }
}

void SaveCellListColumnWidths(int layout, const std::vector<int>& widths) {
    const ColumnWidthRow row = CellListWidthRow(layout);
    // The files and schedule layouts write every slot of their width row and put 0 where the
    // caller gave no width, so nothing from an earlier save is left behind. Other layouts write
    // just slot 0, and nothing at all when widths is empty.
    if (layout == kListLayoutFiles || layout == kListLayoutSchedule) {
        for (std::size_t i = 0; i < kColumnWidthColumns; ++i)
            SetColumnWidth(row, i, i < widths.size() ? widths[i] : 0);
    } else if (!widths.empty()) {
        SetColumnWidth(row, 0, widths[0]);
    }
}

// ---- Row texts ----------------------------------------------------------------------------------------

ListEntryText ParseListingEntry(const std::string& entry) {
    // The marker is two characters long and is cut off the text: "* Failed" becomes "Failed" with
    // the Error mark. An entry with neither marker is reduced to its file name.
    if (entry.rfind("* ", 0) == 0)
        return {entry.substr(2), ListRowMark::Error};
    if (entry.rfind("? ", 0) == 0)
        return {entry.substr(2), ListRowMark::Loading};
    if (entry == kLoadError)
        return {LoadResourceString(window_string::kCannotLoadFolder), ListRowMark::None};
    return {GetPathFileName(entry), ListRowMark::None};
}

// One line that starts with a star or a question mark speaks for the whole listing, and ListNode
// then switches to the message layout. Two or more entries are shown as ordinary content even if
// one of them is a status line.
bool IsLoneStatusEntry(const std::vector<std::string>& files) {
    return files.size() == 1 && !files.front().empty() && (files.front()[0] == '*' || files.front()[0] == '?');
}

// Reduces a name sent by a server to its last part, or refuses it. Names that start with a slash
// or a drive letter are refused, and so is a ".." step anywhere: "sub/part.nc" gives "part.nc",
// while "sub/../x" and "C:x" give nothing.
std::optional<std::string> SafeRemoteEntryName(const std::string& entry) {
    if (entry.empty() || entry.front() == '/' || entry.front() == '\\')
        return std::nullopt;
    if (entry.size() >= 2 && std::isalpha(static_cast<unsigned char>(entry[0])) && entry[1] == ':')
        return std::nullopt;
    std::string base = entry;
    const auto slash = base.find_last_of("/\\");
    if (slash != std::string::npos) {
        // A name with folders in it: every step must stay inside.
        std::size_t begin = 0;
        // begin can equal the size when the name ends in a slash. The last step is then empty, the
        // search finds no further slash and the loop ends.
        while (begin <= base.size()) {
            const std::size_t end = base.find_first_of("/\\", begin);
            const std::string step = base.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            if (step == "..")
                return std::nullopt;
            if (end == std::string::npos)
                break;
            begin = end + 1;
        }
        base = base.substr(slash + 1);
    }
    // A name without a slash never went through the step check, so a bare ".." is caught here.
    // "sub/" leaves an empty base and is refused as well.
    if (base.empty() || base == "." || base == "..")
        return std::nullopt;
    return base;
}

// %x and %X take their form from the C locale in force, so the texts are for display and must not
// be compared to order rows; sorting uses ListFileFacts.
std::string FormatListDate(int64_t time) { return FormatLocal(time, "%x"); }
std::string FormatListTime(int64_t time) { return FormatLocal(time, "%X"); }

std::string ScheduleCopiesText(int flags, int sent, int copies) {
    // Bit 0 of the flags replaces both counts by the continuous text.
    if (flags & 1)
        return LoadResourceString(kStrContinuous);
    std::string format = LoadResourceString(kStrCopiesOf);
    // The stored text is printf-style ("%u of %u").
    std::string text;
    // The first "%u" takes sent and the second takes copies, so 2 and 5 turn "%u of %u" into "2 of
    // 5". Other percent signs and a third "%u" are copied unchanged, so the resource text is never
    // run as a printf format.
    int argument = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'u' && argument < 2) {
            text += std::to_string(static_cast<unsigned>(argument++ == 0 ? sent : copies));
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

std::string ScheduleStatusText(int status) {
    // Status 1 to 4 select the strings that follow kStrNoStatus, so status 3 loads string 503. Any
    // other value falls back to string 500.
    if (status >= 1 && status <= 4)
        return LoadResourceString(kStrNoStatus + static_cast<uint32_t>(status));
    return LoadResourceString(kStrNoStatus);
}

// ---- Sorting --------------------------------------------------------------------------------------------

ListFileFacts ReadListFileFacts(const std::string& path) {
    ListFileFacts facts;
    // Set before the checks, so that a missing file is remembered as well and Facts does not ask
    // the disk for it again.
    facts.read = true;
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return facts;
    facts.exists = true;
    facts.modified = static_cast<int64_t>(info.st_mtime);
    facts.size = static_cast<uint64_t>(info.st_size);
    const std::time_t t = info.st_mtime;
    std::tm local{};
    // dayKey orders files by time of day alone. Hour, minute and second each get their own byte,
    // so 13:05:09 becomes 13 * 65536 + 5 * 256 + 9 = 853257, and a later time is always the larger
    // number.
    if (localtime_r(&t, &local) != nullptr)
        facts.dayKey = local.tm_hour * 65536 + local.tm_min * 256 + local.tm_sec;
    return facts;
}

namespace {

// Compares instead of subtracting, because the difference of two distant 64-bit values could
// overflow.
int Sign(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Compares byte by byte in lower case. "Part" and "part" are equal, and when one text is the
// beginning of the other the shorter one is less.
int CompareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return Sign(static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()));
}

// Reads the facts on first use and keeps them in the row, so a sort does not stat the file at each
// comparison. A row without a path gets facts that count as read and missing.
const ListFileFacts& Facts(CellListRow& row) {
    if (!row.facts.read)
        row.facts = row.filePath ? ReadListFileFacts(*row.filePath) : ListFileFacts{true, false, 0, 0, 0};
    return row.facts;
}

}  // namespace

// A negative result puts a before b. The rows are not const because Facts may fill them during the
// comparison.
int CompareListRows(CellListRow& a, CellListRow& b, int column, bool invert) {
    int result = 0;
    // The name order is written backwards: b is compared with a, and a folder counts as greater
    // than a file. Sort(0, true), the order a folder is first shown in, turns it round, which
    // gives folders first and then names from A to Z. Changing one side without the other reverses
    // the list.
    if (column == 0) {
        if (a.isFolder && b.isFile)
            result = 1;
        else if (a.isFile && b.isFolder)
            result = -1;
        else
            result = CompareNoCase(b.text, a.text);
        return invert ? -result : result;
    }
    if (!a.isFile || !b.isFile || !a.filePath || !b.filePath)
        return 0;
    const ListFileFacts& fa = Facts(a);
    const ListFileFacts& fb = Facts(b);
    // A missing file comes first whatever the direction.
    if (fa.exists != fb.exists)
        return fa.exists ? 1 : -1;
    if (!fa.exists)
        return 0;
    // Column 1 compares the whole time stamp but column 2 just the time of day, so without invert
    // a file from 08:00 today comes before one from 09:00 yesterday.
    switch (column) {
    case 1: result = Sign(fa.modified, fb.modified); break;
    case 2: result = Sign(fa.dayKey, fb.dayKey); break;
    // Sizes are unsigned 64-bit values, so they are compared directly and not through Sign, which
    // takes signed ones.
    case 3: result = fa.size < fb.size ? -1 : (fa.size > fb.size ? 1 : 0); break;
    default: return 0;
    }
    return invert ? -result : result;
}

// The static makes this one state common to every list: a sort in one model changes the column and
// direction that the others read.
CellListSortState& SharedListSortState() {
    static CellListSortState state;
    return state;
}

ListHintAction ListActionForHint(int hintType) {
    switch (hintType) {
    case 0: return ListHintAction::ShowSelection;
    case HINT_NAME_CHANGED: return ListHintAction::RenameRow;
    case HINT_MODIFIED: return ListHintAction::RefreshScheduleRow;
    case HINT_SELECT_NODE:
    // OnZipListed and OnListingStored send HINT_UPDATE through the document, so this is the way an
    // arrived listing gets back to ShowNode.
    case HINT_UPDATE: return ListHintAction::ShowNode;
    case HINT_CHILDREN_RELOADED: return ListHintAction::ShowAgainIfShown;
    case HINT_SELECT_CHILD_ITEM: return ListHintAction::SelectRow;
    case HINT_NODE_DELETED: return ListHintAction::DeleteRow;
    default: return ListHintAction::Nothing;
    }
}

// ---- The model ------------------------------------------------------------------------------------------

CCellListModel::CCellListModel(CCellDoc& document, IDocumentView* view)
    : m_Document(document),
      m_View(view),
      m_Sink(std::make_shared<CFolderListingSink>(
          [this](NodeHandle folder, const DynamicFolderLists&) { OnListingStored(folder); })),
      m_ZipSink(std::make_shared<CZipListingSink>(
          [this](NodeHandle folder, ZipListing& listing) { OnZipListed(folder, listing); })) {}

CCellListModel::~CCellListModel() {
    // The sinks hold callbacks that capture this, so the model gives them up before it takes its
    // rows apart. Clear then makes the document let go of the temporary nodes before they are
    // destroyed.
    m_Sink.reset();
    m_ZipSink.reset();
    Clear();
}

// Handed out weakly, so holding the result does not by itself keep the sink alive after the model.
std::weak_ptr<CFolderListingSink> CCellListModel::GetListingSink() const { return m_Sink; }

// Gives the node behind a row and, for a row of a listing, makes it on the first call. Ownership
// goes to m_TempNodes and the pending flag is cleared, so later calls resolve the same node. The
// answer is null for an index past the end, for a node that has died and for a listing row whose
// folder is gone.
CCellNodeBase* CCellListModel::GetRowNode(std::size_t index) {
    if (index >= m_Rows.size())
        return nullptr;
    CellListRow& row = m_Rows[index];
    if (!row.tempPending)
        return row.node.Resolve();
    auto* folder = row.tempOwner.ResolveAs<CDynamicFolderNode>();
    if (folder == nullptr)
        return nullptr;
    std::unique_ptr<CCellNodeBase> node;
    // A node kept from the previous listing is preferred over a new one, so a selection in the
    // document still points at the same object after the folder is listed again.
    if (const auto kept = FindKeptNode(row, *folder); kept != m_KeptTempNodes.end()) {
        node = std::move(*kept);
        m_KeptTempNodes.erase(kept);
    } else {
        std::unique_ptr<CFileNode> made;
        if (row.tempLive)
            made = std::make_unique<CLiveFileNode>(folder);
        else
            made = std::make_unique<CZipFileNode>(folder);
        made->SetPath(row.tempPath);
        made->SetParent(folder);
        made->SetDocument(&m_Document);
        node = std::move(made);
    }
    // Name and listed texts are set on a reused node too, since the new listing may bring another
    // date or size for the same path.
    auto& file = static_cast<CFileNode&>(*node);
    file.SetName(row.text);
    file.SetExtraTexts(row.tempListed[0], row.tempListed[1], row.tempListed[2]);
    row.node = NodeHandle::Of(node.get());
    row.tempPending = false;
    // Taken before the move below, which leaves node empty. The object itself stays at its
    // address, so the handle in the row remains right.
    CCellNodeBase* made = node.get();
    m_TempNodes.push_back(std::move(node));
    return made;
}

// Compares handles, so a row that is still pending is not found: GetRowNode must have run for it
// first.
long CCellListModel::FindRow(const CCellNodeBase* node) const {
    if (node == nullptr)
        return -1;
    const NodeHandle handle = NodeHandle::Of(node);
    for (std::size_t i = 0; i < m_Rows.size(); ++i)
        if (m_Rows[i].node == handle)
            return static_cast<long>(i);
    return -1;
}

// Finds the first row whose text contains the wanted one, ignoring ASCII case: "AR" finds
// "part.nc". A pending row counts because its node can still be made, while a row whose node has
// died is passed over. An empty text matches the first row that qualifies.
long CCellListModel::FindRowByText(const std::string& text) const {
    const std::string wanted = ToLowerAscii(text);
    for (std::size_t i = 0; i < m_Rows.size(); ++i)
        if (ToLowerAscii(m_Rows[i].text).find(wanted) != std::string::npos &&
            (m_Rows[i].tempPending || m_Rows[i].node.IsAlive()))
            return static_cast<long>(i);
    return -1;
}

void CCellListModel::Clear() {
    m_Rows.clear();
    // Without temporary nodes the document cannot be pointing at one, so its list context node is
    // left as it is.
    if (m_TempNodes.empty() && m_KeptTempNodes.empty())
        return;
    if (!m_DocumentGone)
        m_Document.SetListContextNode(nullptr);
    DropTempNodes(m_TempNodes);
    DropTempNodes(m_KeptTempNodes);
}

// The document must let go of a node before the node is destroyed, so both its selected node and
// its list context node are checked against each entry. Once the document is gone it must not be
// touched, and the nodes are simply freed.
void CCellListModel::DropTempNodes(std::vector<std::unique_ptr<CCellNodeBase>>& nodes) {
    if (!m_DocumentGone)
        for (const auto& node : nodes) {
            if (m_Document.GetSelectedNode() == node.get())
                m_Document.SetSelectedNode(nullptr);
            if (m_Document.GetListContextNode() == node.get())
                m_Document.SetListContextNode(nullptr);
        }
    nodes.clear();
}

// A kept node fits a row when parent folder, node type and path all agree. The result is the end
// iterator when none does.
std::vector<std::unique_ptr<CCellNodeBase>>::iterator CCellListModel::FindKeptNode(const CellListRow& row,
                                                                                   const CDynamicFolderNode& folder) {
    const int type = row.tempLive ? CELLNODE_LIVEFILE : CELLNODE_ZIPFILE;
    const auto* zipFolder = dynamic_cast<const CZipFolderNode*>(&folder);
    return std::find_if(m_KeptTempNodes.begin(), m_KeptTempNodes.end(), [&](const auto& kept) {
        if (kept->GetParent() != &folder || kept->GetNodeType() != type ||
            static_cast<const CFileNode&>(*kept).GetPath() != row.tempPath)
            return false;
        const auto* entry = dynamic_cast<const CZipFileNode*>(kept.get());
        // The same entry path can occur in two archives, so a zip entry must also name the archive
        // the folder has now.
        return entry == nullptr || zipFolder == nullptr || entry->GetZipPath() == zipFolder->GetZipPath();
    });
}

// Looks just at nodes that belong to a row at present; a kept node still waiting for its row does
// not count.
bool CCellListModel::IsTempNode(const CCellNodeBase* node) const {
    return std::any_of(m_TempNodes.begin(), m_TempNodes.end(), [node](const auto& t) { return t.get() == node; });
}

// Passes ownership to the caller, or gives null when the node is not among those in use. After
// that Clear neither destroys the node nor resets the document's pointers to it.
std::unique_ptr<CCellNodeBase> CCellListModel::ReleaseTempNode(const CCellNodeBase* node) {
    for (auto it = m_TempNodes.begin(); it != m_TempNodes.end(); ++it) {
        if (it->get() == node) {
            std::unique_ptr<CCellNodeBase> released = std::move(*it);
            m_TempNodes.erase(it);
            return released;
        }
    }
    return nullptr;
}

// Also resets the status flag, so the message view of one folder does not carry over to the next
// node. The schedule types are asked first and get their own layout even if such a node is a file
// or folder too.
void CCellListModel::ChooseLayout(const CCellNodeBase& node) {
    const int type = node.GetNodeType();
    m_Status = false;
    if (type == CELLNODE_SCHEDULE_FILE || type == CELLNODE_SCHEDULE)
        m_Layout = kListLayoutSchedule;
    else if (dynamic_cast<const CFileNode*>(&node) != nullptr || dynamic_cast<const CFolderNode*>(&node) != nullptr)
        m_Layout = kListLayoutFiles;
    else
        m_Layout = kListLayoutObjects;
}

void CCellListModel::ShowNode(CCellNodeBase* node) {
    if (node == nullptr || !node->IsAccessible())
        return;
    // Listing may make the document ask the views to show a node again (a linked schedule
    // reloads its files and says so, at once): the listing under way answers a request for its
    // own node; one for another node is shown after it, once.
    if (m_Showing) {
        // There is room for one request: a later one during the same listing replaces it.
        m_ShowNext = NodeHandle::Of(node);
        return;
    }
    m_Showing = true;
    m_ShowNext = {};
    ListNode(node);
    // Kept as a handle and resolved here, because the listing that just ran may have destroyed the
    // requested node.
    CCellNodeBase* next = m_ShowNext.Resolve();
    m_ShowNext = {};
    if (next != nullptr && next != GetShownNode() && next->IsAccessible())
        ListNode(next);
    m_Showing = false;
    // A request made during the second listing is dropped, so two nodes that keep asking for each
    // other cannot hold the list in a loop.
    m_ShowNext = {};
}

void CCellListModel::ListNode(CCellNodeBase* node) {
    auto* live = dynamic_cast<CLiveFolderNode*>(node);
    DynamicFolderLists stored;
    // m_HasStoredListing says that some folder's listing was stored, not that this folder's was.
    // The test of the last listed path further down settles that.
    const bool withStored = live != nullptr && m_HasStoredListing;
    if (withStored)
        stored = live->GetPublishedLists();
    if (withStored && IsLoneStatusEntry(stored.files)) {
        m_Layout = kListLayoutObjects;
        m_Status = true;
    } else {
        ChooseLayout(*node);
    }
    // A node that cannot hold children stops here: the layout has been chosen anew, but the rows
    // and the shown node stay as they were.
    if (dynamic_cast<CCellParentNodeBase*>(node) == nullptr)
        return;
    const NodeHandle handle = NodeHandle::Of(node);
    if (m_Shown == handle && dynamic_cast<CDynamicFolderNode*>(node) != nullptr) {
        // The same folder listed again: its row nodes wait for their rows.
        m_Rows.clear();
        // Added to the kept nodes rather than replacing them, since nodes from an earlier listing
        // may still be waiting while just a loading line was shown.
        for (auto& kept : m_TempNodes)
            m_KeptTempNodes.push_back(std::move(kept));
        m_TempNodes.clear();
    } else {
        Clear();
    }
    m_Shown = handle;
    // The mark set by OnListingStored works once. It lets a listing that has just arrived be shown
    // even if its path differs from the folder's; afterwards the paths must match again, or the
    // folder is listed anew.
    const bool redisplay = m_RedisplayFolder == handle;
    if (redisplay)
        m_RedisplayFolder = {};
    if (withStored && (live->GetListing()->GetLastListedPath() == live->GetPath() || redisplay)) {
        ShowFolderRows(*live, true, stored);
    } else if (auto* dynamic = dynamic_cast<CDynamicFolderNode*>(node); dynamic != nullptr && dynamic->IsDynamic()) {
        ListDynamicFolder(*dynamic);
    } else {
        // The refresh has to come before the children are read, otherwise the rows would show a
        // linked schedule's former files.
        if (auto* schedule = dynamic_cast<CScheduleNode*>(node))
            schedule->RefreshIfLinked();
        ListChildren(*node, false);
    }
    // Folders open sorted by name, which also resets the sort state common to all lists. Other
    // nodes keep the order of their children.
    if (dynamic_cast<CFolderNode*>(node) != nullptr)
        Sort(0, true);
}

CellListRow CCellListModel::MakeNodeRow(const CCellNodeBase& child) {
    CellListRow row;
    row.node = NodeHandle::Of(&child);
    row.text = child.GetName();
    // Just the mark is taken from the parsed name. The row's text stays the child's full name,
    // marker included.
    row.mark = ParseListingEntry(row.text).mark;
    row.image = GetNodeListImage(child, GetCellImageLists());
    row.overlay = GetNodeListOverlay(child);
    row.isFolder = dynamic_cast<const CFolderNode*>(&child) != nullptr;
    row.isFile = dynamic_cast<const CFileNode*>(&child) != nullptr;
    row.isScheduleFile = child.GetNodeType() == CELLNODE_SCHEDULE_FILE;
    if (row.isFile)
        row.filePath = FirstFilePath(const_cast<CCellNodeBase&>(child));
    return row;
}

void CCellListModel::FillScheduleColumns(CellListRow& row, const CCellNodeBase& node, bool markMissing) {
    const auto* schedule = dynamic_cast<const CScheduleFileNode*>(&node);
    if (schedule == nullptr)
        return;
    if (markMissing) {
        // Read directly and not through Facts, because the row's path may have changed since the
        // facts were last read.
        row.facts = row.filePath ? ReadListFileFacts(*row.filePath) : ListFileFacts{true, false, 0, 0, 0};
        // Overlay 2 marks a missing file throughout the model, and 0 takes the mark away again.
        row.overlay = row.facts.exists ? 0 : 2;
    }
    row.columns[0] = schedule->GetCommandName();
    const int64_t queued = schedule->GetQueueTime();
    row.columns[1] = FormatListDate(queued);
    row.columns[2] = FormatListTime(queued);
    row.columns[3] = ScheduleCopiesText(schedule->GetFlags(), schedule->GetSentCount(), schedule->GetCopies());
    row.columns[4] = ScheduleStatusText(schedule->GetStatus());
}

void CCellListModel::ListChildren(const CCellNodeBase& node, bool skipStatusNames) {
    const bool verify = VerifyFiles();
    for (NodePosition pos = node.GetHeadPosition(); pos;) {
        const CCellNodeBase* child = node.GetNext(pos);
        if (child == nullptr)
            continue;
        // The two filters exclude each other: when status names are skipped, accessibility is not
        // asked.
        if (skipStatusNames) {
            const std::string name = child->GetName();
            if (name.rfind("* ", 0) == 0 || name.rfind("? ", 0) == 0)
                continue;
        } else if (!child->IsAccessible()) {
            continue;
        }
        CellListRow row = MakeNodeRow(*child);
        // This costs one stat for each file, so it depends on the verify setting. The detail
        // columns are filled from here and stay empty when it is off.
        if (verify && row.isFile && child->GetNodeType() != CELLNODE_URL && row.filePath) {
            row.facts = ReadListFileFacts(*row.filePath);
            if (!row.facts.exists)
                row.overlay = 2;
            if (row.isScheduleFile) {
                // Schedule columns are filled even when the file is missing, unlike date, time and
                // size, which need an existing file. The last argument is false because the facts
                // and the overlay were set just above.
                FillScheduleColumns(row, *child, false);
            } else if (row.facts.exists) {
                row.columns[0] = FormatListDate(row.facts.modified);
                row.columns[1] = FormatListTime(row.facts.modified);
                row.columns[2] = std::to_string(row.facts.size);
            }
        }
        m_Rows.push_back(std::move(row));
    }
}

// Writes the line into the folder's own listing, from which GetPublishedLists brings it back as a
// row. The redisplay mark is not set, as the caller shows the rows itself.
void CCellListModel::StoreStatusRow(CDynamicFolderNode& folder, const std::string& text) {
    StoreFolderStatusLine(*folder.GetListing(), text);
    m_HasStoredListing = true;
    m_ListedFolder = NodeHandle::Of(&folder);
}

void CCellListModel::ListDynamicFolder(CDynamicFolderNode& folder) {
    // The folder's stored children (listed sub-folders) first, without an accessibility test.
    for (NodePosition pos = folder.GetHeadPosition(); pos;)
        if (const CCellNodeBase* child = folder.GetNext(pos))
            m_Rows.push_back(MakeNodeRow(*child));
    const bool live = dynamic_cast<CLiveFolderNode*>(&folder) != nullptr;
    if (folder.GetMode() == kDynamicFolderRemote) {
        // The request line has to be stored before the listing is queued; stored afterwards, it
        // could overwrite an answer that came quickly.
        StoreStatusRow(folder, folder.IsConnected()
                                   ? GetRemoteListingTexts(FolderListingView::List).requested
                                   : "* " + LoadResourceString(window_string::kListingServerDisconnected));
        if (folder.IsConnected())
            QueueRemoteListing(folder, m_Sink, FolderListingView::List);  // refused: the request row stays
        m_Layout = kListLayoutObjects;
        // When sub-folders already have rows, the message is one more row among them and the
        // column keeps its heading.
        m_Status = m_Rows.empty();
        ShowFolderRows(folder, live, folder.GetPublishedLists());
        return;
    }
    // False means that no worker took the archive; it is then read below, before this call
    // returns.
    if (auto* zip = dynamic_cast<CZipFolderNode*>(&folder); zip != nullptr && ListZipFolder(*zip))
        return;
    DynamicFolderLists lists;
    int count = 0;
    int result = 0;
    if (auto* zip = dynamic_cast<CZipFolderNode*>(&folder))
        result = zip->ListContents(kListFiles, nullptr, &lists.files, &lists.dates, &lists.times, &lists.sizes, &count);
    else if (auto* liveFolder = dynamic_cast<CLiveFolderNode*>(&folder))
        result = liveFolder->ListContents(kListFiles, nullptr, &lists.files, &lists.dates, &lists.times, &lists.sizes,
                                          &count);
    if (result != 0) {
        // Whatever a failed listing had gathered is thrown away, so no partial content appears
        // beside the error.
        lists = DynamicFolderLists{};
        lists.files.push_back(kLoadError);
    }
    ShowFolderRows(folder, live, lists);
}

// Works in two passes. The first queues the archive and shows a request line; OnZipListed stores
// the result and has the folder updated, and the second pass shows what arrived. True means that
// rows were shown.
bool CCellListModel::ListZipFolder(CZipFolderNode& folder) {
    const NodeHandle handle = NodeHandle::Of(&folder);
    if (m_ZipArrived == handle) {
        // The listing that arrived is shown once; the folder shown again reads its archive again.
        m_ZipArrived = {};
        const DynamicFolderLists lists = std::move(m_ZipArrivedLists);
        m_ZipArrivedLists = {};
        ShowFolderRows(folder, false, lists);
        return true;
    }
    // While an answer is outstanding, showing the folder again repeats the request line without
    // queuing the archive a second time.
    if (m_ZipAsked != handle) {
        if (!QueueZipListing(folder, m_ZipSink))
            return false;  // no worker: listed here
        m_ZipAsked = handle;
    }
    m_Layout = kListLayoutObjects;
    m_Status = m_Rows.empty();
    DynamicFolderLists pending;
    pending.files.push_back(GetRemoteListingTexts(FolderListingView::List).requested);
    ShowFolderRows(folder, false, pending);
    return true;
}

void CCellListModel::OnZipListed(NodeHandle folder, ZipListing& listing) {
    // Cleared even when the result is dropped below, otherwise the folder would count as asked for
    // and never be queued again.
    if (m_ZipAsked == folder)
        m_ZipAsked = {};
    CCellNodeBase* node = folder.Resolve();
    if (node == nullptr || m_DocumentGone || m_Shown != folder)
        return;  // the list moved on: the listing is dropped
    // The result must be in place before UpdateNode, which can make the views show the folder at
    // once; ListZipFolder then finds it under this handle.
    m_ZipArrived = folder;
    m_ZipArrivedLists = {};
    if (listing.result == 0)
        m_ZipArrivedLists = std::move(listing.lists);
    else
        m_ZipArrivedLists.files.push_back(kLoadError);
    // The folder's update shows the rows that arrived.
    m_Document.UpdateNode(node, HINT_UPDATE, nullptr);
}

void CCellListModel::ShowFolderRows(CDynamicFolderNode& folder, bool live, const DynamicFolderLists& lists) {
    // ListDynamicFolder may have added the sub-folders already. They are added here just for an
    // empty list, or they would appear twice.
    if (m_Rows.empty()) {
        // Rows of listed sub-folders the folder holds as children (status lines excepted).
        for (NodePosition pos = folder.GetHeadPosition(); pos;) {
            const CCellNodeBase* child = folder.GetNext(pos);
            const std::string name = child != nullptr ? child->GetName() : std::string();
            if (child != nullptr && name.rfind("* ", 0) != 0 && name.rfind("? ", 0) != 0)
                m_Rows.push_back(MakeNodeRow(*child));
        }
    }
    const bool remote = folder.GetMode() == kDynamicFolderRemote;
    const bool details = VerifyFiles() && !lists.dates.empty();
    CCellImageLists& images = GetCellImageLists();
    const int fileImage = images.GetImageIndex(live ? CELLNODE_LIVEFILE : CELLNODE_ZIPFILE, 0, folder.GetIconNumber());
    m_Rows.reserve(m_Rows.size() + lists.files.size());
    const NodeHandle owner = NodeHandle::Of(&folder);
    for (std::size_t i = 0; i < lists.files.size(); ++i) {
        const std::string& entry = lists.files[i];
        ListEntryText parsed = ParseListingEntry(entry);
        std::string path = entry;
        // Status lines are messages and not names, so they skip this check. A refused name gets no
        // row at all.
        if (remote && parsed.mark == ListRowMark::None) {
            // A server's name stays a name inside the folder.
            const std::optional<std::string> safe = SafeRemoteEntryName(entry);
            if (!safe)
                continue;
            path = *safe;
            parsed.text = *safe;
        }
        CellListRow row;
        row.tempPending = true;
        row.tempLive = live;
        row.tempOwner = owner;
        row.tempPath = path;
        row.text = parsed.text;
        row.mark = parsed.mark;
        row.isFile = parsed.mark == ListRowMark::None;
        if (row.isFile)
            row.filePath = path;
        switch (parsed.mark) {
        case ListRowMark::Error: row.image = images.GetFirstImage(CCellImageLists::kErrorRowEntry); break;
        case ListRowMark::Loading: row.image = images.GetFirstImage(CCellImageLists::kLoadingRowEntry); break;
        case ListRowMark::None: row.image = fileImage; break;
        }
        // The detail lists can be shorter than the list of files, so all three are tested before
        // the index is used.
        if (i < lists.dates.size() && i < lists.times.size() && i < lists.sizes.size()) {
            // The texts are kept in any case, because GetRowNode hands them to the node; the
            // columns get them just when details are shown.
            row.tempListed = {lists.dates[i], lists.times[i], lists.sizes[i]};
            if (details)
                std::copy(row.tempListed.begin(), row.tempListed.end(), row.columns.begin());
        }
        m_Rows.push_back(std::move(row));
    }
    // Rows of entries listed before take their nodes back at once, so the row of the selected one
    // is found; the nodes of entries that are gone go once the listing is whole.
    bool loading = false;
    // GetRowNode takes nodes out of the kept list, so the loop can end as soon as that list is
    // empty. A loading row further down may then go unseen, which does not matter: nothing is left
    // to drop.
    for (std::size_t i = 0; i < m_Rows.size() && !m_KeptTempNodes.empty(); ++i) {
        loading = loading || m_Rows[i].mark == ListRowMark::Loading;
        if (m_Rows[i].tempPending && m_Rows[i].tempOwner == owner &&
            FindKeptNode(m_Rows[i], folder) != m_KeptTempNodes.end())
            GetRowNode(i);
    }
    if (!loading)
        DropTempNodes(m_KeptTempNodes);
}

void CCellListModel::OnListingStored(NodeHandle folder) {
    if (!folder.IsAlive() || m_DocumentGone)
        return;
    m_HasStoredListing = true;
    m_ListedFolder = folder;
    m_RedisplayFolder = folder;
    // The update goes to the selected node, which need not be the folder that was listed. With no
    // selection, or one without a parent, the listing waits until its folder is shown.
    CCellNodeBase* selected = m_Document.GetSelectedNode();
    if (selected != nullptr && selected->GetParent() != nullptr)
        m_Document.UpdateNode(selected, HINT_UPDATE, nullptr);
}

bool CCellListModel::SortByColumn(int column) {
    if (m_Rows.empty())
        return false;
    // The first row decides for the whole list: schedule files keep their own order, and a first
    // row whose node has died refuses the sort.
    const bool hasNode = m_Rows.front().tempPending || m_Rows.front().node.IsAlive();
    if (!hasNode || m_Rows.front().isScheduleFile)
        return false;
    CellListSortState& state = SharedListSortState();
    // Each accepted click flips the direction, whichever column it hits. The value 2 records that
    // the last click sorted inverted, so the next one sorts without invert.
    if (m_SortClick == 2) {
        m_SortClick = 1;
        state.invert = false;
    } else {
        m_SortClick = 2;
        state.invert = true;
    }
    state.column = column;
    Sort(state.column, state.invert);
    return true;
}

void CCellListModel::Sort(int column, bool invert) {
    CellListSortState& state = SharedListSortState();
    // Stored before the check for an ordered list, so the state is right even when no row has to
    // move.
    state.column = column;
    state.invert = invert;
    const auto before = [this, column, invert](std::size_t a, std::size_t b) {
        return CompareListRows(m_Rows[a], m_Rows[b], column, invert) < 0;
    };
    // A listing mostly comes in its order already (a folder's or an archive's names): then
    // nothing moves.
    bool inOrder = true;
    // Comparing neighbours is enough: the list is in order when no row belongs before the one
    // above it.
    for (std::size_t i = 1; i < m_Rows.size() && inOrder; ++i)
        inOrder = !before(i, i - 1);
    if (inOrder)
        return;
    // Sorted by index, then each row moved once along the cycles of the order, in place: rows
    // are large, and a second array of them costs as much again in fresh memory.
    std::vector<std::size_t> order(m_Rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so files of equal size or time keep the order they had before.
    std::stable_sort(order.begin(), order.end(), before);
    // order[i] names the row that belongs at i. With {2, 0, 1}, row 0 is held aside, row 2 moves
    // to 0, row 1 moves to 2, and the held row ends at 1.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start)
            continue;
        CellListRow held = std::move(m_Rows[start]);
        std::size_t to = start;
        while (order[to] != start) {
            const std::size_t from = order[to];
            m_Rows[to] = std::move(m_Rows[from]);
            // Marks the place as settled, so the outer loop does not walk the same cycle again.
            order[to] = to;
            to = from;
        }
        m_Rows[to] = std::move(held);
        order[to] = to;
    }
}

// Changes the text alone: the row is not moved to its new place in the order. A pending row has no
// node to ask and keeps its listed text.
void CCellListModel::RenameRow(long row) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_Rows.size())
        return;
    if (const CCellNodeBase* node = m_Rows[row].node.Resolve())
        m_Rows[row].text = node->GetName();
}

void CCellListModel::RefreshScheduleRow(long row) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_Rows.size())
        return;
    if (CCellNodeBase* node = m_Rows[row].node.Resolve()) {
        // The path is fetched first because FillScheduleColumns reads the file's facts and its
        // missing mark from it.
        m_Rows[row].filePath = FirstFilePath(*node);
        FillScheduleColumns(m_Rows[row], *node, true);
    }
}

// Later rows move up by one, so indexes held by a caller no longer fit. A temporary node of the
// removed row stays in m_TempNodes.
void CCellListModel::RemoveRow(long row) {
    if (row >= 0 && static_cast<std::size_t>(row) < m_Rows.size())
        m_Rows.erase(m_Rows.begin() + row);
}

void CCellListModel::MarkMissingFile(long row, const std::string& path) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_Rows.size() || !VerifyFiles())
        return;
    // The given path replaces the row's own, and the facts are read anew. The mark is removed if
    // the file exists, so this serves a file that came back as well.
    m_Rows[row].filePath = path;
    m_Rows[row].facts = ReadListFileFacts(path);
    m_Rows[row].overlay = m_Rows[row].facts.exists ? 0 : 2;
}
