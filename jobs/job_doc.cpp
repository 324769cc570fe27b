/*
 * Holds a job tree in memory, reads and writes it as a file, and applies the edits that views ask
 * for. Opening replaces the whole tree; when the read flags the file as converted,
 * SaveConvertedFile follows at once and saves through OnSaveDocument. Edits pass node ownership in
 * and out and set m_Modified, but notify no view themselves; SelectNode and UpdateAllViews do
 * that. m_CurrentNode is a plain pointer into the tree, so replacing the tree or removing the
 * selected part has to clear it.
 */
#include "jobs/job_doc.h"

#include <algorithm>
#include <exception>

#include "celltree/cell_node_base.h"
#include "celltree/converted_file_save.h"
#include "celltree/document_open_failure.h"
#include "foundation/command_ids.h"
#include "foundation/document_file.h"
#include "foundation/file_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "platform/archive.h"
#include "platform/user_exception.h"
#include "resources/window_strings.h"
#include "security/menu_permissions.h"
#include "shell/application_paths.h"

// Climbs the parent links from node, so the cost is the depth of node, not the size of the
// subtree. A null node or a null ancestor gives false.
bool IsJobNodeWithin(const CNode* node, const CNode* ancestor) {
    for (const CNode* walk = node; walk != nullptr; walk = walk->GetParent())
        if (walk == ancestor)
            return true;
    return false;
}

CJobDoc::CJobDoc() { RegisterCommands(); }

CJobDoc::~CJobDoc() = default;

bool CJobDoc::OnNewDocument() {
    m_Root = std::make_unique<CParentNode>();
    // The old selection pointed into the tree that the line above has just destroyed.
    m_CurrentNode = nullptr;
    m_Loaded = true;
    m_Modified = false;
    return true;
}

bool CJobDoc::OnOpenDocument(const std::string& path) {
    // The flag is global and is tested after the read, so a value left by an earlier open would
    // start a needless conversion save.
    theGlobal.SetFileConverted(0);
    m_SavedAsPath.clear();
    try {
        ScopedFileBeingRead reading(path);
        std::vector<uint8_t> bytes = platform::ReadWholeFile(path);
        // m_Root changes only once the load has returned; if it throws, the previous tree,
        // selection and path all stay as they were.
        m_Root = LoadJobDocument(bytes);
    } catch (const platform::UserException&) {
        return false;  // the user was told (243)
    } catch (const std::exception& e) {
        theGlobal.MessageBoxByText(
            DocumentOpenFailureText(path, LoadResourceString(window_string::kJobDocumentKind), e),
            MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    m_CurrentNode = nullptr;
    m_Loaded = true;
    m_Modified = false;
    SetPathName(path);
    if (!theGlobal.IsFileConverted())
        return true;
    return SaveConvertedFile(path);
}

bool CJobDoc::SaveConvertedFile(const std::string& path) {
    const ConvertedSaveResult result =
        SaveConvertedDocument(path, "zjb", IsCommandAllowed(kCmdFileSaveAs),
                              [this](const std::string& chosen) { return OnSaveDocument(chosen); });
    switch (result.outcome) {
    // The document still opens, unmodified and under its old path.
    case ConvertedSave::kNotAllowed: return true;
    case ConvertedSave::kCancelled: return false;
    case ConvertedSave::kSaveFailed:
        m_Modified = true;  // stays open under its old name, still to be saved
        return true;
    case ConvertedSave::kSaved: break;
    }
    m_SavedAsPath = result.path;
    SetPathName(result.path);
    return true;
}

std::vector<uint8_t> CJobDoc::Store() const {
    // Without a tree, an empty root folder is stored in its place, so the output still holds a
    // root record.
    CParentNode empty;
    return StoreJobDocument(m_Root != nullptr ? *m_Root : empty);
}

bool CJobDoc::OnSaveDocument(const std::string& path) {
    CParentNode empty;
    CParentNode& root = m_Root != nullptr ? *m_Root : empty;
    if (!SaveDocumentFile(path, [&root](platform::Archive& ar) { StoreJobDocument(root, ar); }))
        return false;
    // Reached only after a successful write, so a failed save leaves the document marked as it
    // was.
    m_Modified = false;
    return true;
}

void CJobDoc::SetPathName(const std::string& path) {
    m_PathName = path;
    m_Title = path;
}

// ---- Edits --------------------------------------------------------------------------------

namespace {

// Returns true when the node is refused, after telling the user; callers then stop before they
// touch the tree.
bool RefusedAsTooDeep(const CParentNode& folder, const CNode& node) {
    if (FitsJobTreeDepth(folder, node))
        return false;
    theGlobal.MessageBoxByText(CJobDoc::JobTooDeepText(node.GetName()), MB_OK | MB_ICONEXCLAMATION);
    return true;
}

}  // namespace

std::string CJobDoc::JobTooDeepText(const std::string& nodeName) {
    return FormatResourceString(window_string::kJobTooDeep, {DisplayName(nodeName), std::to_string(kMaxJobTreeDepth)});
}

bool CJobDoc::AddNodeAtHead(CParentNode* folder, std::unique_ptr<CNode>& node) {
    // The null tests must come first, because the depth check dereferences both. A refused node
    // has not been moved from, so the caller still owns it.
    if (folder == nullptr || node == nullptr || RefusedAsTooDeep(*folder, *node))
        return false;
    folder->AddChildHead(std::move(node));
    m_Modified = true;
    return true;
}

bool CJobDoc::InsertNodeAfter(CParentNode* folder, const CNode* sibling, std::unique_ptr<CNode>& node) {
    if (folder == nullptr || sibling == nullptr || node == nullptr || RefusedAsTooDeep(*folder, *node))
        return false;
    const bool inserted = folder->InsertChildAfterChild(sibling, node).has_value();
    m_Modified = true;
    return inserted;
}

std::unique_ptr<CNode> CJobDoc::RemoveNode(CParentNode* folder, CNode* node) {
    if (folder == nullptr || node == nullptr)
        return nullptr;
    // Catches a selection anywhere below node, not just node itself; m_CurrentNode would otherwise
    // dangle once the caller destroys the returned subtree.
    if (m_CurrentNode != nullptr && IsJobNodeWithin(m_CurrentNode, node))
        m_CurrentNode = nullptr;
    std::unique_ptr<CNode> removed = folder->RemoveChild(node);
    if (removed != nullptr)
        removed->SetParent(nullptr);
    m_Modified = true;
    return removed;
}

void CJobDoc::RenameNode(CNode* node, const std::string& name) {
    // The label editor starts from the shown name: left as it was, the stored name stays.
    if (node == nullptr || (name != node->GetName() && name == DisplayName(node->GetName())))
        return;
    node->SetName(name);
    m_Modified = true;
}

void CJobDoc::SetNodePath(CChildNode* file, const std::string& path) {
    if (file == nullptr)
        return;
    file->SetPath(path);
    m_Modified = true;
}

void CJobDoc::SelectNode(CNode* node) {
    // Set before the views are called, so a view that asks for the current node during the update
    // gets the new one. The null sender means the view that made the selection is called too.
    m_CurrentNode = node;
    UpdateAllViews(nullptr, node);
}

// Appends to paths without clearing it, so calls for several nodes can collect into one list. A
// folder holding a, a subfolder with b and c, and then d gives a, b, c, d.
void CJobDoc::GetFilePaths(const CNode* node, std::vector<std::string>& paths) {
    if (node == nullptr)
        return;
    if (const auto* file = dynamic_cast<const CChildNode*>(node)) {
        paths.push_back(file->GetPathText());
        return;
    }
    if (const auto* folder = dynamic_cast<const CParentNode*>(node))
        for (const auto& child : folder->GetChildren())
            GetFilePaths(child.get(), paths);
}

// ---- Views --------------------------------------------------------------------------------

void CJobDoc::AddView(IJobView* view) {
    if (view != nullptr && std::find(m_Views.begin(), m_Views.end(), view) == m_Views.end())
        m_Views.push_back(view);
}

void CJobDoc::RemoveView(IJobView* view) { std::erase(m_Views, view); }

// Views added during the walk are not in the copy and miss this hint.
void CJobDoc::UpdateAllViews(IJobView* sender, CNode* hint) {
    // A view may go while the hint travels (its window closing): walk a copy, skip the gone.
    const std::vector<IJobView*> views = m_Views;
    for (IJobView* view : views)
        if (view != sender && std::find(m_Views.begin(), m_Views.end(), view) != m_Views.end())
            view->OnJobUpdate(sender, hint);
}

// ---- Commands -----------------------------------------------------------------------------

void CJobDoc::RegisterCommands() {
    CCommandTable& t = m_Commands;
    // Looks up the selection each time a command runs or its state is asked for, so nothing is
    // registered again when the selection changes. Capturing this is sound because the document
    // cannot be copied or moved.
    const auto currentFile = [this] { return AsJobFile(m_CurrentNode); };
    t.Add(
        job_commands::kOpen,
        [currentFile] {
            if (CChildNode* file = currentFile())
                ShellOpenFile(file->GetPathText());
        },
        [currentFile] { return currentFile() != nullptr; });
    t.Add(
        job_commands::kCncEditor,
        [currentFile] {
            if (CChildNode* file = currentFile())
                CApplicationPaths::OpenInEditor(file->GetPathText());
        },
        [currentFile] { return currentFile() != nullptr; });
    // One handler serves all four ids; id is captured by value since the loop variable is gone by
    // the time a command runs.
    for (uint32_t id :
         {job_commands::kLargeIcons, job_commands::kSmallIcons, job_commands::kListView, job_commands::kDetailView})
        t.Add(id, [this, id] {
            const std::vector<IJobView*> views = m_Views;
            for (IJobView* view : views)
                view->OnJobMenuCommand(id);
        });
    // The program's Save carries it out; the user's permissions decide whether it may.
    t.AddRule(kCmdFileSave, [] { return CommandState{IsCommandAllowed(kCmdFileSave), false}; });
}
