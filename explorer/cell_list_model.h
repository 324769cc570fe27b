#pragma once
// The cell list's window-free core: the rows the list pane beside the tree shows for the node
// chosen in the tree (its children: files with date, time and size, a schedule's files with their
// command, queue time, copies and status, or plain objects), the three column layouts and the one
// column of a status row, sorting by column, the rows of live, zip and remote folder listings
// (temporary row nodes the model owns) and the enabling rules of the list's commands.
//
// Threads: everything here runs on the user-interface thread. A remote listing, and the reading of
// a zip folder's archive, run on the folder's task queue (folder_listing.h) and hand their result
// back through the model's listing sinks, which the queue's worker holds weakly: a model that is
// gone is never reached.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "celltree/folders/dynamic_folder_node.h"
#include "celltree/node_handle.h"
#include "explorer/tree_commands.h"
#include "foundation/column_widths.h"

class CCellDoc;
class CCellNodeBase;
class CFolderListingSink;
class CZipFolderNode;
class CZipListingSink;
struct ZipListing;
class IDocumentView;

enum CellListLayout : int {
    kListLayoutNone = 0,
    kListLayoutFiles = 1,
    kListLayoutSchedule = 2,
    kListLayoutObjects = 3,
};

// The list's commands. The Edit menu's and the toolbar's Delete and Rename (the Alt ids) act on
// the pane in front: they are the list's own Delete and Rename while the list is.
namespace list_cmd {
inline constexpr uint32_t kOpen = 32913;
inline constexpr uint32_t kEditor = 32914;
inline constexpr uint32_t kFind = 32915;
inline constexpr uint32_t kUpdate = 32916;
inline constexpr uint32_t kRename = 32917;
inline constexpr uint32_t kRenameAlt = tree_cmd::kRename;
inline constexpr uint32_t kDelete = 32918;
inline constexpr uint32_t kDeleteAlt = tree_cmd::kDelete;
inline constexpr uint32_t kHold = 32925;
inline constexpr uint32_t kRelease = 32927;
inline constexpr uint32_t kSendThisFile = 32929;
inline constexpr uint32_t kViewer = 32949;
inline constexpr uint32_t kVirtualCnc = 32950;
inline constexpr uint32_t kProperties = 32956;
inline constexpr uint32_t kPropertiesAlt = 32886;
}  // namespace list_cmd

// Every command the list carries (Send this file only to disable it).
const std::vector<uint32_t>& CellListCommandIds();
// Whether a list command is enabled with node as the focused row's node (null: none).
bool IsCellListCommandEnabled(uint32_t id, const CCellNodeBase* node);

// ---- Columns --------------------------------------------------------------------------------------

struct CellListColumn {
    std::string caption;
    bool rightAligned = false;
};
// The columns of a layout; the status variant of the objects layout has an empty caption.
std::vector<CellListColumn> CellListColumns(int layout, bool status);
// The row of the shared column-width table a layout keeps its widths in.
ColumnWidthRow CellListWidthRow(int layout);
// The width of a column: the user's width from the table, else the layout's default share of the
// client width ((client + 1) / 5 for files, / 7 for schedules, client + 1 for the one column),
// never narrower than what it shows needs (contentWidth: its caption and texts).
int CellListColumnWidth(int layout, std::size_t column, int clientWidth, int contentWidth = 0);
// Stores the widths the user gave (files and schedules: every column of the table, 0 for one the
// layout lacks; objects: column 0).
void SaveCellListColumnWidths(int layout, const std::vector<int>& widths);

// ---- Row texts --------------------------------------------------------------------------------------

enum class ListRowMark { None, Loading, Error };
// A listing entry as a row: "? " and "* " entries are status rows shown without their marker.
struct ListEntryText {
    std::string text;
    ListRowMark mark = ListRowMark::None;
};
ListEntryText ParseListingEntry(const std::string& entry);
// True when a stored file list is a lone status entry ("* " or "? " first character).
bool IsLoneStatusEntry(const std::vector<std::string>& files);

// A remote entry as a row node's path: its last component; nothing for "..", "." or an absolute
// or drive path (a server must not name files outside its folder).
std::optional<std::string> SafeRemoteEntryName(const std::string& entry);

// Local date ("%x") and time ("%X") of a time; empty when it cannot be converted.
std::string FormatListDate(int64_t time);
std::string FormatListTime(int64_t time);
// "Continuous" or "<sent> of <copies>", and the status text of a schedule file.
std::string ScheduleCopiesText(int flags, int sent, int copies);
std::string ScheduleStatusText(int status);

// ---- Rows and sorting -------------------------------------------------------------------------

// What the sort compares of a row's file, read once.
struct ListFileFacts {
    bool read = false;
    bool exists = false;
    int64_t modified = 0;  // seconds since the epoch
    int dayKey = 0;        // hour * 65536 + minute * 256 + second, local time
    uint64_t size = 0;
};

struct CellListRow {
    NodeHandle node;  // null for a row without node
    std::string text;
    std::array<std::string, 5> columns;  // columns 1..5
    ListRowMark mark = ListRowMark::None;
    int image = 0;    // cell image index
    int overlay = 0;  // 0, 1, or 2 (file missing)
    bool isFolder = false;
    bool isFile = false;
    bool isScheduleFile = false;
    std::optional<std::string> filePath;  // the file the sort reads (first send path)
    ListFileFacts facts;
    // A row of a folder listing whose temporary node is made when the row is first used (a
    // listing of thousands of files makes no node for rows nobody touches).
    bool tempPending = false;
    bool tempLive = false;
    NodeHandle tempOwner;
    std::string tempPath;
    std::array<std::string, 3> tempListed;  // the listing's date, time and size texts, for the node
};

// The file facts of a path (exists false when its status cannot be read).
ListFileFacts ReadListFileFacts(const std::string& path);
// The list's comparison of two rows for a column: < 0 when a comes first. Reads the facts of
// both rows' files when needed.
int CompareListRows(CellListRow& a, CellListRow& b, int column, bool invert);

// The sort state every list view shares.
struct CellListSortState {
    int column = 0;
    bool invert = false;
};
CellListSortState& SharedListSortState();

// ---- What a hint does to the list -------------------------------------------------------------------

enum class ListHintAction {
    ShowSelection,
    RenameRow,
    RefreshScheduleRow,
    ShowNode,
    ShowAgainIfShown,
    SelectRow,
    DeleteRow,
    Nothing
};
ListHintAction ListActionForHint(int hintType);

// ---- The model --------------------------------------------------------------------------------------

class CCellListModel {
public:
    // document: the rows' document; view: the sender of the list's own updates.
    CCellListModel(CCellDoc& document, IDocumentView* view);
    ~CCellListModel();
    CCellListModel(const CCellListModel&) = delete;
    CCellListModel& operator=(const CCellListModel&) = delete;

    // Lists the children of node (nothing for a null or inaccessible node; a leaf only switches
    // the layout). Live folders show their stored listing when current, other dynamic folders are
    // listed (remote ones through their task queue).
    void ShowNode(CCellNodeBase* node);
    // The node the rows are the children of (null before the first show).
    CCellNodeBase* GetShownNode() const { return m_Shown.Resolve(); }

    int GetLayout() const { return m_Layout; }
    bool IsStatusLayout() const { return m_Status; }
    const std::vector<CellListRow>& Rows() const { return m_Rows; }
    std::size_t GetRowCount() const { return m_Rows.size(); }
    // The node of a row while it exists (a listing row's temporary node is made now); null for
    // none.
    CCellNodeBase* GetRowNode(std::size_t row);
    // The row showing node; -1 for none.
    long FindRow(const CCellNodeBase* node) const;
    // The first row from start whose text contains text (both lower-cased) and that has a node;
    // -1 for none.
    long FindRowByText(const std::string& text) const;

    // A column click: nothing for an empty list or one whose first row is a schedule file or has
    // no node; else the direction alternates (first click: names A to Z, newest and largest first).
    bool SortByColumn(int column);
    // Sorts with the shared state.
    void Sort(int column, bool invert);

    // Row updates after a hint or a command.
    void RenameRow(long row);
    void RefreshScheduleRow(long row);
    void RemoveRow(long row);
    // The missing-file mark of a row anew (with VerifyFiles).
    void MarkMissingFile(long row, const std::string& path);
    // A temporary row node given up by the list (the delete path takes it).
    std::unique_ptr<CCellNodeBase> ReleaseTempNode(const CCellNodeBase* node);
    bool IsTempNode(const CCellNodeBase* node) const;

    // ---- Folder listings ----------------------------------------------------------------------
    // A remote listing finished or changed state: the folder's stored rows are shown at the next
    // refresh (the selection's update, which this sends).
    void OnListingStored(NodeHandle folder);
    // The weak handle remote listing tasks hold.
    std::weak_ptr<CFolderListingSink> GetListingSink() const;
    // Whether the model holds a stored listing (of the folder) and which folder is to be shown
    // from its stored rows at the next refresh.
    bool HasStoredListing() const { return m_HasStoredListing; }
    NodeHandle GetRedisplayFolder() const { return m_RedisplayFolder; }

    // Empties the list and deletes the temporary row nodes (kept ones too).
    void Clear();
    // The document went before the list: nothing touches it from now on.
    void DetachFromDocument() { m_DocumentGone = true; }

private:
    void ListNode(CCellNodeBase* node);
    void ChooseLayout(const CCellNodeBase& node);
    void ListChildren(const CCellNodeBase& node, bool skipStatusNames);
    void ListDynamicFolder(CDynamicFolderNode& folder);
    void ShowFolderRows(CDynamicFolderNode& folder, bool live, const DynamicFolderLists& lists);
    // Deletes temporary nodes; the document forgets them as its selection and list context.
    void DropTempNodes(std::vector<std::unique_ptr<CCellNodeBase>>& nodes);
    // Where the kept node of the row's entry is (same folder, kind and entry); end when none.
    std::vector<std::unique_ptr<CCellNodeBase>>::iterator FindKeptNode(const CellListRow& row,
                                                                       const CDynamicFolderNode& folder);
    void StoreStatusRow(CDynamicFolderNode& folder, const std::string& text);
    // Shows what arrived of the folder's archive, else a loading row while it is read; false
    // when it cannot be read off this thread.
    bool ListZipFolder(CZipFolderNode& folder);
    // Takes the listing's lists.
    void OnZipListed(NodeHandle folder, ZipListing& listing);
    CellListRow MakeNodeRow(const CCellNodeBase& child);
    void FillScheduleColumns(CellListRow& row, const CCellNodeBase& node, bool markMissing);

    CCellDoc& m_Document;
    IDocumentView* m_View;
    NodeHandle m_Shown;
    int m_Layout = kListLayoutNone;
    bool m_Status = false;
    int m_SortClick = 0;
    std::vector<CellListRow> m_Rows;
    std::vector<std::unique_ptr<CCellNodeBase>> m_TempNodes;
    // The row nodes of a folder listed again wait here for their rows: the row of the same entry
    // takes its node back, so what the node holds (a zip entry's password, given while a box let
    // the folder be listed anew) and the selection stay. The rest go once the folder's listing
    // is whole, or another node is listed.
    std::vector<std::unique_ptr<CCellNodeBase>> m_KeptTempNodes;
    bool m_HasStoredListing = false;
    NodeHandle m_ListedFolder;
    NodeHandle m_RedisplayFolder;
    std::shared_ptr<CFolderListingSink> m_Sink;
    std::shared_ptr<CZipListingSink> m_ZipSink;
    NodeHandle m_ZipAsked;    // the zip folder whose listing is being read for the list
    NodeHandle m_ZipArrived;  // the zip folder whose listing arrived and is shown next
    DynamicFolderLists m_ZipArrivedLists;
    bool m_DocumentGone = false;
    bool m_Showing = false;  // a ShowNode is under way
    NodeHandle m_ShowNext;   // asked for while one was
};
