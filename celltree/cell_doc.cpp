// The cell document's life: new, open (with the conversion of older files), save, the file
// header, closing rules and the service hand-over.

#include "celltree/cell_doc.h"

#include <sys/stat.h>

#include <algorithm>

#include "celltree/cell_clipboard.h"
#include "celltree/cell_doc_host.h"
#include "celltree/converted_file_save.h"
#include "celltree/document_open_failure.h"
#include "celltree/file_dialog.h"
#include "celltree/node_class_registry.h"
#include "celltree/plain_nodes.h"
#include "celltree/tree_text_export.h"
#include "foundation/command_ids.h"
#include "foundation/document_file.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "platform/thread_id.h"
#include "resources/window_strings.h"
#include "security/menu_permissions.h"

namespace {

constexpr uint32_t kMsgNewerVersion = 243;
constexpr uint32_t kMsgServiceFailed = 453;
constexpr uint32_t kMsgServiceStored = 454;
constexpr uint32_t kMsgBadSubVersion = 926;
constexpr int kSaveAsFeatureMask = 3;

}  // namespace

CCellDoc::CCellDoc()
    : m_LargeIcons(theGlobal.GetLargeIcons() != 0),
      m_CreatingThread(platform::CurrentThreadId()),
      m_Gate(std::make_shared<CellDocGate>(this)) {
    RegisterCommands();
    // Listed last, so whoever walks the open documents finds one whose gate and command table
    // already exist.
    RegisterOpenDocument(this);
}

// The teardown order matters: threads stop, the gate closes, the document leaves the open list,
// references are cleared, and only then does the tree go.
CCellDoc::~CCellDoc() {
    // Task threads work on the tree itself: they end before anything of it goes.
    StopTaskThreads();
    // Threads that outlive the document find the gate closed from here on.
    m_Gate->Close();
    UnregisterOpenDocument(this);
    ForgetAllNodes();
    // Runs use the nodes above them (the root, their machine) until they end: they end first.
    if (m_Root)
        m_Root->DetachRuns();
    m_Root.reset();
    // A queued delete hint owns the node it tells about, so emptying the queue also frees nodes
    // that already left the tree.
    DiscardQueuedHints();
    m_Views.clear();
}

// ---- Tree -----------------------------------------------------------------------------------

void CCellDoc::ForgetAllNodes() {
    m_Selection = {};
    m_CommandTarget = {};
    m_CommandFiles.clear();
    m_ListContextNode = {};
    SetTaskTarget(nullptr);
}

void CCellDoc::SetRootNode(std::unique_ptr<CRootNode> root) {
    // References go first, so nothing the document remembers points into the old tree while it is
    // being taken down.
    ForgetAllNodes();
    // As when the document goes: runs use the nodes above them until they end, so they end first
    // (a request answered under the box of a converted open may have started one).
    if (m_Root)
        m_Root->DetachRuns();
    DiscardQueuedHints();
    // The move destroys the previous tree at this point. Its runs were detached and its hints
    // dropped above, so neither can reach a freed node.
    m_Root = std::move(root);
    if (m_Root)
        AttachNodes(m_Root.get());
}

// Works down recursively, parent before children, so one call on the top of a new subtree is
// enough.
void CCellDoc::AttachNodes(CCellNodeBase* node) {
    if (node == nullptr)
        return;
    node->SetDocument(this);
    NodePosition pos = node->GetHeadPosition();
    while (pos)
        AttachNodes(node->GetNext(pos));
}

bool CCellDoc::InsertChildNode(CCellParentNodeBase* parent, CCellNodeBase* after, std::unique_ptr<CCellNodeBase>& node,
                               bool markModified, RefusalNotice notice) {
    if (parent == nullptr || !node)
        return false;
    // Tested before the parent is touched: a refusal leaves both the tree and the caller's
    // ownership of the node as they were.
    if (!FitsCellTreeDepth(*parent, *node)) {
        if (notice == RefusalNotice::kTellUser)
            theGlobal.MessageBoxByText(CellTreeTooDeepText(node->GetName()), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The raw pointer is kept because a successful insert takes the node out of the caller's
    // unique_ptr, and attaching still needs its address.
    CCellNodeBase* inserted = node.get();
    if (!parent->InsertAfterChild(after, node))
        return false;
    AttachNodes(inserted);
    if (markModified)
        SetModifiedFlag(true);
    return true;
}

std::string CCellDoc::CellTreeTooDeepText(const std::string& nodeName) {
    // An unnamed node is described by a general text, so the message never shows an empty name.
    return FormatResourceString(
        window_string::kCellTreeTooDeep,
        {nodeName.empty() ? LoadResourceString(window_string::kTheNewNode) : DisplayName(nodeName),
         std::to_string(kMaxCellTreeDepth - 1)});
}

std::vector<uint8_t> CCellDoc::SaveNodeToGlobalMemory(CCellNodeBase* node) { return MakeClipboardBlock(node); }

bool CCellDoc::IsDocumentThread() const { return platform::CurrentThreadId() == m_CreatingThread; }

void CCellDoc::SetPathName(const std::string& path, bool /*addToRecentFiles*/) {
    m_PathName = path;
    m_Title = path;
}

// ---- New, open, save ------------------------------------------------------------------------

bool CCellDoc::OnNewDocument() {
    m_JustOpened = 1;
    SetRootNode(std::make_unique<CRootNode>());
    // With no path, the next File Save goes through Save As instead of writing over the file that
    // was open before.
    m_PathName.clear();
    SetModifiedFlag(false);
    return true;
}

void CCellDoc::LoadFromFile(const std::string& path) {
    auto ar = platform::Archive::ForLoadingFile(path, CellNodeClassRegistry());
    ar.SetDocument(this);
    Serialize(ar);
    // By now Serialize has already installed the loaded root. The exception relies on the caller,
    // OnOpenDocument, to drop that tree again.
    if (!ar.IsAtEnd())
        throw platform::ArchiveException(platform::ArchiveException::Cause::kBadData,
                                         "data after the end of the cell tree");
}

bool CCellDoc::OnOpenDocument(const std::string& path) {
    m_JustOpened = 1;
    // The old tree is gone before the file is read, so a failed open leaves no tree at all rather
    // than the previous one.
    SetRootNode(std::make_unique<CRootNode>());
    // The flag is global and LoadHeader only ever sets it. Without this reset, an earlier
    // converted file would make a current one look converted too.
    theGlobal.SetFileConverted(0);
    m_ConvertedSavePath.clear();
    m_LastLoadError.clear();

    // Ports, marker, path and title are copied before reading, because LoadHeader changes the
    // ports and marker even when a later part of the file turns out to be damaged.
    const int firstPort = m_FirstPassiveFTPPort;
    const int lastPort = m_LastPassiveFTPPort;
    const int marker = m_VersionMarker;
    const std::string pathName = m_PathName;
    const std::string title = m_Title;
    // A failed or abandoned open keeps no tree, no path and nothing to save: whatever closes the
    // document next must not write an empty tree over the file that was read.
    auto fail = [&] {
        SetRootNode(nullptr);
        m_PathName = pathName;
        m_Title = title;
        SetModifiedFlag(false);
        m_FirstPassiveFTPPort = firstPort;
        m_LastPassiveFTPPort = lastPort;
        m_VersionMarker = marker;
        return false;
    };
    try {
        ScopedFileBeingRead reading(path);
        LoadFromFile(path);
    } catch (const platform::UserException&) {
        return fail();  // the user was told already (243, 926)
    } catch (const platform::ArchiveException& e) {
        m_LastLoadError = DocumentOpenFailureText(path, LoadResourceString(window_string::kCellDocumentKind), e);
        theGlobal.MessageBoxByText(m_LastLoadError, MB_OK | MB_ICONEXCLAMATION);
        return fail();
    } catch (const std::exception& e) {
        m_LastLoadError = path + " could not be opened: " + e.what();
        theGlobal.MessageBoxByText(m_LastLoadError, MB_OK | MB_ICONEXCLAMATION);
        return fail();
    }

    // Set before the conversion's save is offered; if the user cancels that save, fail() puts the
    // former path and title back.
    SetPathName(path);
    SetModifiedFlag(false);
    GetCellDocEngineHost().SweepLeftoversOf(*m_Root);
    if (!theGlobal.IsFileConverted())
        return true;

    // Converted from an older version: the user must save it before going on.
    SetModifiedFlag(true);
    const bool saveAsAllowed = IsCommandAllowed(kCmdFileSaveAs) && theGlobal.IsFeatureAvailable(kSaveAsFeatureMask);
    // The callback saves through OnSaveDocument, which clears the modified flag on success. In the
    // other outcomes the flag set above stays on.
    const ConvertedSaveResult result = SaveConvertedDocument(
        path, "zxp", saveAsAllowed, [this](const std::string& chosen) { return OnSaveDocument(chosen); });
    if (result.outcome == ConvertedSave::kCancelled)
        return fail();
    if (result.outcome != ConvertedSave::kSaved)
        return true;  // still open, converted and unsaved
    SetPathName(result.path, true);
    m_ConvertedSavePath = result.path;
    theGlobal.SetConvertedFilePath(result.path);
    return true;
}

bool CCellDoc::OnSaveDocument(const std::string& path) {
    if (!m_Root)
        return false;  // no tree was loaded: there is nothing to write
    const bool saved = SaveDocumentFile(path, [&](platform::Archive& ar) {
        ar.SetDocument(this);
        // Serialize writes the text export only while this path is set. It is cleared on the
        // normal and the exception path alike, so a later Serialize outside a save exports
        // nothing.
        m_SavingPath = path;
        try {
            Serialize(ar);
        } catch (...) {
            m_SavingPath.clear();
            throw;
        }
        m_SavingPath.clear();
    });
    if (saved)
        SetModifiedFlag(false);
    return saved;
}

// ---- File layout ----------------------------------------------------------------------------

void CCellDoc::StoreHeader(platform::Archive& ar) {
    // A version 1 header is the single number 1, with no sub-version and no ports. The current
    // layout has four values, by default 2, 2, 60000, 61000. LoadHeader must read exactly what is
    // written here, or the root record starts at the wrong place.
    if (IsWriteAsV11Enabled()) {
        ar.WriteU32(1);
        return;
    }
    ar.WriteU32(kDocumentVersion);
    ar.WriteU32(kDocumentSubVersion);
    ar.WriteI32(m_FirstPassiveFTPPort);
    ar.WriteI32(m_LastPassiveFTPPort);
}

void CCellDoc::LoadHeader(platform::Archive& ar) {
    const uint32_t version = ar.ReadU32();
    platform::RefuseImpossibleVersion(version, "document");
    // Set before the version is accepted: version 3 gives 12 here and is then refused, and
    // OnOpenDocument restores the old marker.
    m_VersionMarker = version == 1 ? 11 : 12;
    if (version > kDocumentVersion) {
        ShowFileRefusal(kMsgNewerVersion);
        throw platform::UserException();
    }
    // Newer versions were refused above, so this is an older file. Its header ends after the
    // version, and reading on would eat into the root record; the ports keep their present values.
    if (version != kDocumentVersion) {
        theGlobal.SetFileConverted(1);
        return;
    }
    // Only an exact match passes; a lower sub-version is refused just like a higher one, without
    // conversion.
    if (ar.ReadU32() != kDocumentSubVersion) {
        ShowFileRefusal(kMsgBadSubVersion);
        throw platform::UserException();
    }
    const int first = ar.ReadI32();
    const int last = ar.ReadI32();
    SetPassiveFTPPorts(first, last);
}

void CCellDoc::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        if (!m_Root)
            throw platform::ArchiveException(platform::ArchiveException::Cause::kBadData, "no cell tree to store");
        StoreHeader(ar);
        m_Root->Serialize(ar);
        if (IsWriteZXPXMLEnabled() && !m_SavingPath.empty()) {
            // A failed export never stops the save. It tells what the document holds, so nobody
            // may read it who may not read the document (after this save: a secret makes it private).
            uint32_t maxMode = 07777;
            struct stat document {};
            if (::stat(m_SavingPath.c_str(), &document) == 0)
                maxMode = document.st_mode & 07777;
            // Masking can only take rights away. A document with mode 0640 that holds a secret
            // gives 0640 & 0700 = 0600, so group and others lose access to the export.
            if (ar.HoldsSecret())
                maxMode &= 0700;
            WriteTreeTextExport(MakeTextExportPath(m_SavingPath), m_Title, *m_Root, m_FirstPassiveFTPPort,
                                m_LastPassiveFTPPort, maxMode);
        }
        return;
    }
    LoadHeader(ar);
    // The tree is read into a local root first. If reading throws halfway, the partial tree is
    // destroyed here and the document's own root is untouched.
    auto root = std::make_unique<CRootNode>();
    root->Serialize(ar);
    SetRootNode(std::move(root));
}

// ---- Closing --------------------------------------------------------------------------------

bool CCellDoc::CanCloseDocument() {
    if (!HasRunningTaskThreads() && (!m_Root || !m_Root->IsBusy()))
        return true;
    theGlobal.MessageBoxById(kMsgOpenTransfers, MB_OK);
    return false;
}

bool CCellDoc::SaveModified() {
    // Tested before the question, so the user is not asked about saving a document that cannot
    // close yet.
    if (HasRunningTaskThreads() || (m_Root && m_Root->IsBusy())) {
        theGlobal.MessageBoxById(kMsgOpenTransfers, MB_OK);
        return false;
    }
    if (!IsModified() || !m_Root)
        return true;
    // No lets the close go on without saving. Any answer other than Yes or No counts as cancel and
    // keeps the document open.
    switch (GetCellDocWindowHost().AskSaveChanges(m_Title)) {
    case IDNO: return true;
    case IDYES: break;
    default: return false;
    }
    // A cancelled Save As or a failed write returns false, which stops the close and keeps the
    // changes in memory.
    return DoFileSave();
}

bool CCellDoc::DoFileSave() {
    if (!m_Root)
        return false;
    if (m_PathName.empty())
        return DoSaveAs();
    return OnSaveDocument(m_PathName);
}

bool CCellDoc::DoSaveAs() {
    if (!m_Root)
        return false;
    FileDialogOptions options;
    options.open = false;
    options.defaultExtension = "zxp";
    if (!m_PathName.empty()) {
        options.fileName = GetPathFileName(m_PathName);
    } else if (!m_Title.empty()) {
        // A new document proposes its title as a file of the document's kind.
        options.fileName = m_Title;
        // Only the last path part is searched, so a dot in a folder name does not count. The title
        // "Part" is proposed as "Part.zxp", while "Part.old" stays as it is.
        if (GetPathFileName(m_Title).find('.') == std::string::npos)
            options.fileName += "." + options.defaultExtension;
    }
    options.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    dialog->SetTitle(LoadResourceString(window_string::kSaveAsTitle));
    dialog->SetFilterExtensions({options.defaultExtension}, true);
    std::string folder;
    GetFolderFromPath(m_PathName, folder, false);
    if (!folder.empty())
        dialog->SetInitialDir(folder);
    if (dialog->DoModal() != IDOK)
        return false;
    const std::string path = dialog->GetPathName();
    // The path changes only after the write succeeded; on failure the document still belongs to
    // its former file.
    if (!OnSaveDocument(path))
        return false;
    SetPathName(path);
    return true;
}

void CCellDoc::OnSaveForDncService() {
    // A document never saved has no path to hand over, so the host is not asked and the failure
    // message appears.
    const bool stored = !m_PathName.empty() && GetCellDocWindowHost().InstallStartupFile(m_PathName);
    theGlobal.MessageBoxById(stored ? kMsgServiceStored : kMsgServiceFailed, MB_OK);
}
