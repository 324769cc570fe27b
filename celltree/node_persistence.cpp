// Stored records of the node bases and the plain node kinds. Each level writes its own version
// word first and then hands over to its base class, so the outermost class's version leads.

#include <algorithm>
#include <string>

#include "celltree/cell_child_node.h"
#include "celltree/cell_parent_node.h"
#include "celltree/node_class_registry.h"
#include "celltree/plain_nodes.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"

namespace {

constexpr uint32_t kNewerVersionMessage = 243;

// Parent records being read or written inside one another on this thread.
thread_local int t_TreeDepth = 0;

// Counts one level for each SerializeParentRecord call in progress on this thread, which bounds
// the recursion through children on both reading and writing. It cannot be copied, because each
// guard gives back exactly one level.
class TreeDepthGuard {
public:
    explicit TreeDepthGuard(bool storing) {
        // A destructor does not run for an object whose constructor threw, so the level is given
        // back by hand. Otherwise each refusal would leave this thread one level short for later
        // files.
        if (++t_TreeDepth > kMaxCellTreeDepth) {
            --t_TreeDepth;
            // A save never writes what the reader refuses.
            throw platform::ArchiveException(platform::ArchiveException::Cause::kBadData,
                                             storing ? "the cell tree is nested more than " +
                                                           std::to_string(kMaxCellTreeDepth - 1) +
                                                           " levels deep and cannot be stored"
                                                     : std::string("cell tree nested too deeply"));
        }
    }
    ~TreeDepthGuard() { --t_TreeDepth; }
    TreeDepthGuard(const TreeDepthGuard&) = delete;
    TreeDepthGuard& operator=(const TreeDepthGuard&) = delete;
};

}  // namespace

// Counts the parent-type nodes from the node up to the top, the node itself included; null gives
// 0. A file in a folder directly below the root gives 2, as the file is not a parent kind.
int CellTreeDepthOf(const CCellNodeBase* node) {
    int depth = 0;
    for (; node != nullptr; node = node->GetParent())
        if (dynamic_cast<const CCellParentNodeBase*>(node) != nullptr)
            ++depth;
    return depth;
}

// Parent levels in the subtree, its top included: 0 for a file, 1 for an empty folder, 2 for a
// folder that holds an empty folder.
int CellSubtreeDepth(const CCellNodeBase& node) {
    if (dynamic_cast<const CCellParentNodeBase*>(&node) == nullptr)
        return 0;
    int below = 0;
    NodePosition pos = node.GetHeadPosition();
    while (pos)
        below = std::max(below, CellSubtreeDepth(*node.GetNext(pos)));
    return below + 1;
}

// The sum is the deepest nesting the guard would count when the whole tree is stored, so both use
// the same limit. A file adds 0 and still fits below a parent that is already at the limit.
bool FitsCellTreeDepth(const CCellNodeBase& parent, const CCellNodeBase& node) {
    return CellTreeDepthOf(&parent) + CellSubtreeDepth(node) <= kMaxCellTreeDepth;
}

namespace {
// Empty while no ScopedFileBeingRead is alive on this thread; ShowFileRefusal then leaves out the
// file name.
thread_local std::string fileBeingRead;
}  // namespace

// The earlier path is saved before it is replaced, so a read started inside another one puts the
// outer file's name back when it ends.
ScopedFileBeingRead::ScopedFileBeingRead(const std::string& path) : m_Previous(fileBeingRead) { fileBeingRead = path; }

ScopedFileBeingRead::~ScopedFileBeingRead() { fileBeingRead = m_Previous; }

void ShowFileRefusal(uint32_t stringId) {
    MessageBoxRequest request;
    request.stringId = stringId;
    request.text = LoadResourceString(stringId);
    if (!fileBeingRead.empty())
        request.text += "\n\n" + DisplayName(fileBeingRead);
    request.type = MB_OK;
    theGlobal.CloseSplash();
    CurrentUserInterface().ShowMessageBox(request);
}

// Decides what a stored version means to this program. With current 5, a 6 shows the message and
// throws, a 4 marks the file as converted, and a 5 just passes. The version is returned so that
// the caller can skip fields an older record does not have.
uint32_t CheckRecordVersion(uint32_t version, uint32_t current) {
    platform::RefuseImpossibleVersion(version, "record");
    if (version > current) {
        ShowFileRefusal(kNewerVersionMessage);
        throw platform::UserException();
    }
    if (version != current)
        theGlobal.SetFileConverted(1);
    return version;
}

uint32_t ReadRecordVersion(platform::Archive& ar, uint32_t current) {
    return CheckRecordVersion(ar.ReadU32(), current);
}

// ---- CCellNodeBase --------------------------------------------------------------------------

void CCellNodeBase::Serialize(platform::Archive& ar) { SerializeBaseRecord(ar); }

// The order of the fields is the file format, so both halves must change together. Version 1 holds
// only the name; 2 adds the memo, three texts, the icon number and four numbers; 3 the access
// list; 4 the GUIDs, ten numbers and five texts; 5 the identity, which sits right after the name.
void CCellNodeBase::SerializeBaseRecord(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kRecordVersion);
        ar.WriteString(GetName());
        ar.WriteString(m_Identity);
        ar.WriteString(m_MemoText);
        // The reader takes a fixed three texts here, and likewise four numbers, ten numbers and
        // five texts further down, so the sizes of the spare arrays are part of the format.
        for (const std::string& text : SpareFields().tempStr)
            ar.WriteString(text);
        ar.WriteI32(m_IconNumber);
        for (int value : SpareFields().temp)
            ar.WriteI32(value);
        m_AccessList.Serialize(ar);
        for (CGuid& guid : m_Guids)
            guid.Serialize(ar);
        for (uint32_t value : SpareFields().dwTemp)
            ar.WriteU32(value);
        for (const std::string& text : SpareFields().strTemp)
            ar.WriteString(text);
        return;
    }

    const uint32_t version = ReadRecordVersion(ar, kRecordVersion);
    SetName(ar.ReadString());
    if (version < 5)
        m_Identity = "CLL" + RecreateIdentityGuidText();
    else
        m_Identity = ar.ReadString();
    if (version >= 2) {
        m_MemoText = ar.ReadString();
        // Empty spare fields (nearly all) leave the spare block unmade.
        for (int n = 0; n < 3; ++n) {
            // The text is read even if it is then dropped, or all later fields would shift. Once a
            // spare block exists, empty values are set too, so they replace what it held.
            std::string text = ar.ReadString();
            if (!text.empty() || m_SpareFields != nullptr)
                SetTempStr(n + 2, text);
        }
        m_IconNumber = ar.ReadI32();
        for (int n = 1; n <= 4; ++n) {
            const int value = ar.ReadI32();
            if (value != 0 || m_SpareFields != nullptr)
                SetTemp(n, value);
        }
    }
    if (version >= 3) {
        // Read in full even when security is being removed, because the fields after it can only
        // be reached past it.
        m_AccessList.Serialize(ar);
        if (theGlobal.GetRemoveSecurity()) {
            // Straight on the entries: the gated list operations do nothing while security is off.
            // A later list of the file may refer back to an entry: the archive keeps them until done.
            for (auto& entry : m_AccessList.ReplaceEntries({}))
                ar.KeepUntilDone(std::move(entry));
            theGlobal.SetFileConverted(1);
        }
    }
    if (version < 4 && m_Guids[0] == CGuid()) {
        // Made for loading: an older record keeps the constructor's new first GUID.
        GUID guid;
        if (CreateSystemGuid(guid))
            m_Guids[0] = guid;
    }
    if (version >= 4) {
        for (CGuid& guid : m_Guids)
            guid.Serialize(ar);
        for (int n = 1; n <= 10; ++n) {
            const uint32_t value = ar.ReadU32();
            if (value != 0 || m_SpareFields != nullptr)
                SetDwTemp(n, value);
        }
        for (int n = 0; n < 5; ++n) {
            std::string text = ar.ReadString();
            if (!text.empty() || m_SpareFields != nullptr)
                SetStrTemp(n + 1, text);
        }
    }
}

// ---- CCellParentNodeBase --------------------------------------------------------------------

void CCellParentNodeBase::Serialize(platform::Archive& ar) { SerializeParentRecord(ar); }

void CCellParentNodeBase::SerializeParentRecord(platform::Archive& ar) {
    TreeDepthGuard depth(ar.IsStoring());
    if (ar.IsStoring()) {
        ar.WriteU32(kParentRecordVersion);
        SerializeBaseRecord(ar);
        // Each of the three cases writes a count followed by that many objects, so the reader
        // needs no special case. The single child takes precedence over storing none.
        if (m_StoreOnlyChild != nullptr) {
            ar.WriteCount(1);
            ar.WriteObject(m_StoreOnlyChild);
        } else if (m_StoreNoChildren) {
            ar.WriteCount(0);
        } else {
            ar.WriteObjectList(m_Children);
        }
        return;
    }

    // Here the version word has already been taken from the archive, so reading another would
    // swallow the base record's. The flag is cleared before the check, so it cannot carry over to
    // a later read even if the check throws.
    if (m_HasPendingVersion) {
        m_HasPendingVersion = false;
        CheckRecordVersion(static_cast<uint32_t>(m_PendingVersion), kParentRecordVersion);
    } else {
        ReadRecordVersion(ar, kParentRecordVersion);
    }
    SerializeBaseRecord(ar);

    // The whole list is read before any of it is adopted, so a failure keeps nothing half-built.
    std::vector<std::unique_ptr<CCellNodeBase>> children = ar.ReadOwnedObjectList<CCellNodeBase>();
    // Checked before the old children are deleted: a refusal leaves them in place, and the vector
    // frees the ones just read.
    for (const auto& child : children) {
        if (child->GetNodeType() == CELLNODE_ROOT)
            throw platform::ArchiveException(platform::ArchiveException::Cause::kWrongKind,
                                             "a root node stored below another node");
    }
    DeleteAllChildren();
    for (auto& child : children)
        AddTail(std::move(child));
}

// Stores this node's full record with one child in place of its list. It goes through Serialize so
// that the derived class's version word still leads. The pointer belongs to this node alone and
// does not cut down the child's own children.
void CCellParentNodeBase::StoreWithOnlyChild(platform::Archive& ar, CCellNodeBase* child) {
    struct Reset {
        CCellNodeBase*& slot;
        // Runs on an exception as well; a pointer left set would make the next ordinary save drop
        // all the other children.
        ~Reset() { slot = nullptr; }
    } reset{m_StoreOnlyChild};
    m_StoreOnlyChild = child;
    Serialize(ar);
}

// ---- CCellChildNodeBase ---------------------------------------------------------------------

void CCellChildNodeBase::Serialize(platform::Archive& ar) { SerializeChildRecord(ar); }

void CCellChildNodeBase::SerializeChildRecord(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kChildRecordVersion);
        ar.WriteString(m_Path);
        SerializeBaseRecord(ar);
        return;
    }
    ReadRecordVersion(ar, kChildRecordVersion);
    m_Path = ar.ReadString();
    SerializeBaseRecord(ar);
}

// ---- Plain node kinds -----------------------------------------------------------------------

void CCellParentNodeBase::SerializeOwnVersionThenParent(platform::Archive& ar, uint32_t currentVersion) {
    // Handles only the class's own word. A stored folder therefore has three version words: its
    // own, the parent record's and the base record's.
    if (ar.IsStoring())
        ar.WriteU32(currentVersion);
    else
        ReadRecordVersion(ar, currentVersion);
    SerializeParentRecord(ar);
}

void CRootNode::Serialize(platform::Archive& ar) { SerializeOwnVersionThenParent(ar, kPlainParentRecordVersion); }

void CBuildingNode::Serialize(platform::Archive& ar) { SerializeOwnVersionThenParent(ar, kPlainParentRecordVersion); }

void CCellNode::Serialize(platform::Archive& ar) { SerializeOwnVersionThenParent(ar, kPlainParentRecordVersion); }

void CStatusNode::Serialize(platform::Archive& ar) { SerializeOwnVersionThenParent(ar, kPlainParentRecordVersion); }

void CFolderNode::Serialize(platform::Archive& ar) { SerializeOwnVersionThenParent(ar, kPlainParentRecordVersion); }

void CFileNode::Serialize(platform::Archive& ar) { SerializeFileRecord(ar); }

// Separate from Serialize so that CUrlNode can place this record behind its own version word.
void CFileNode::SerializeFileRecord(platform::Archive& ar) {
    if (ar.IsStoring())
        ar.WriteU32(kFileRecordVersion);
    else
        ReadRecordVersion(ar, kFileRecordVersion);
    SerializeChildRecord(ar);
}

void CUrlNode::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kUrlRecordVersion);
        SerializeFileRecord(ar);
        return;
    }
    // Version 1 has no file-level word: the child record follows directly.
    const uint32_t version = ReadRecordVersion(ar, kUrlRecordVersion);
    // Reading a version 1 record through the file level would take the child record's version for
    // the file's and misread everything after it.
    if (version >= 2)
        SerializeFileRecord(ar);
    else
        SerializeChildRecord(ar);
}
