#pragma once
// The job document without windows: the job tree (a root folder of file entries and folders),
// the node the tree view has selected, the ".zjb" file, the edits the views make and the
// document's commands (Open, CNC Editor, the view modes, the Save rule).
//
// Views register as IJobView. A hint is a job node (null: show again from the root), or a
// menu command every view carries out itself (the view modes and the icon sizes).
//
// GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/command_table.h"
#include "jobs/job_nodes.h"

class IJobView {
public:
    virtual ~IJobView() = default;
    // sender: the view that caused the change (it is not called). node: a folder to list, a file
    // entry whose folder to list, or null.
    virtual void OnJobUpdate(IJobView* sender, CNode* node) = 0;
    // One of the view-mode commands (large and small icons, list, details).
    virtual void OnJobMenuCommand(uint32_t commandId) = 0;
};

namespace job_commands {
inline constexpr uint32_t kOpen = 32844;
inline constexpr uint32_t kCncEditor = 32914;
inline constexpr uint32_t kLargeIcons = 59409;
inline constexpr uint32_t kSmallIcons = 59408;
inline constexpr uint32_t kListView = 32797;
inline constexpr uint32_t kDetailView = 32798;
// The tree view's commands.
inline constexpr uint32_t kAddFiles = 32787;
inline constexpr uint32_t kAddFolder = 32788;
inline constexpr uint32_t kDelete = 32870;
inline constexpr uint32_t kRename = 32898;
inline constexpr uint32_t kUpdate = 32841;
inline constexpr uint32_t kFindFile = 32860;
inline constexpr uint32_t kFind = 32861;
}  // namespace job_commands

class CJobDoc {
public:
    CJobDoc();
    ~CJobDoc();
    CJobDoc(const CJobDoc&) = delete;
    CJobDoc& operator=(const CJobDoc&) = delete;

    // An empty root folder ("Untitled").
    bool OnNewDocument();
    // Reads path. A file of an older version is saved again at once under a name the user
    // chooses (its path then becomes the saved-as path); cancelling that fails the open.
    bool OnOpenDocument(const std::string& path);
    // Writes path; a read-only file there is refused with message 921.
    bool OnSaveDocument(const std::string& path);
    // The bytes of the ".zjb" file (the document version, then the root folder's record).
    std::vector<uint8_t> Store() const;

    // The path name; the title is the full path.
    void SetPathName(const std::string& path);
    const std::string& GetPathName() const { return m_PathName; }
    const std::string& GetTitle() const { return m_Title; }
    bool IsModified() const { return m_Modified; }
    void SetModifiedFlag(bool modified = true) { m_Modified = modified; }

    CParentNode* GetRoot() const { return m_Root.get(); }
    CNode* GetCurrentNode() const { return m_CurrentNode; }
    bool IsLoaded() const { return m_Loaded; }
    // Set when opening saved a converted file under a new name.
    const std::string& GetSavedAsPath() const { return m_SavedAsPath; }

    // ---- Edits (each marks the document modified) ------------------------------------------
    // At the head of folder; false (node stays with the caller) when either is null.
    bool AddNodeAtHead(CParentNode* folder, std::unique_ptr<CNode>& node);
    // After sibling in folder; false (node stays with the caller) when sibling is not there.
    bool InsertNodeAfter(CParentNode* folder, const CNode* sibling, std::unique_ptr<CNode>& node);
    // Both refuse (the user told: JobTooDeepText) a node whose subtree would stand deeper than a
    // saved job may (FitsJobTreeDepth).
    static std::string JobTooDeepText(const std::string& nodeName);
    // Takes node out of folder (the caller owns it then). The current node is cleared when it
    // lay in the removed subtree.
    std::unique_ptr<CNode> RemoveNode(CParentNode* folder, CNode* node);
    void RenameNode(CNode* node, const std::string& name);
    void SetNodePath(CChildNode* file, const std::string& path);

    // node becomes the current node and goes to every view as hint.
    void SelectNode(CNode* node);
    // The file paths of node: its own for a file entry, those of its subtree (depth first, in
    // list order) for a folder.
    static void GetFilePaths(const CNode* node, std::vector<std::string>& paths);

    void AddView(IJobView* view);
    void RemoveView(IJobView* view);
    void UpdateAllViews(IJobView* sender, CNode* hint);

    // The document's step of the command path.
    CCommandTable& GetCommands() { return m_Commands; }

private:
    void RegisterCommands();
    bool SaveConvertedFile(const std::string& path);

    std::unique_ptr<CParentNode> m_Root;
    CNode* m_CurrentNode = nullptr;
    bool m_Loaded = false;
    bool m_Modified = false;
    std::string m_SavedAsPath;
    std::string m_PathName;
    std::string m_Title;
    std::vector<IJobView*> m_Views;
    CCommandTable m_Commands;
};

// Whether node lies in the subtree of ancestor (ancestor itself included).
bool IsJobNodeWithin(const CNode* node, const CNode* ancestor);
