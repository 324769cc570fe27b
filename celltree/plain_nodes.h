#pragma once
// The plain node kinds: root, building, cell, status, folder, file and URL. Each fixes its type
// code, the children it accepts, its menus, its information tab and its stored record.

#include "celltree/cell_child_node.h"
#include "celltree/cell_group_node.h"
#include "celltree/cell_parent_node.h"

// Version of the record shared by root, building, cell, folder and status nodes.
inline constexpr uint32_t kPlainParentRecordVersion = 1;
inline constexpr uint32_t kFileRecordVersion = 1;
inline constexpr uint32_t kUrlRecordVersion = 2;

class CRootNode : public CCellGroupNode {
public:
    std::string_view GetArchiveClassName() const override { return "CRootNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_ROOT; }
    bool CanAcceptChild(int nType) const override;
    bool BuildContextMenu(CCellMenu* menu) override;
    bool BuildNewMenu(CCellMenu* menu) override;
};

class CBuildingNode : public CCellParentNodeBase {
public:
    std::string_view GetArchiveClassName() const override { return "CBuildingNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_BUILDING; }
    bool CanAcceptChild(int nType) const override;
    bool BuildContextMenu(CCellMenu* menu) override;
    bool BuildNewMenu(CCellMenu* menu) override;
};

class CCellNode : public CCellGroupNode {
public:
    std::string_view GetArchiveClassName() const override { return "CCellNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_CELL; }
    bool CanAcceptChild(int nType) const override;
    bool BuildContextMenu(CCellMenu* menu) override;
    bool BuildNewMenu(CCellMenu* menu) override;
    bool BuildTaskMenu(CCellMenu* menu, int number) override;
};

class CStatusNode : public CCellParentNodeBase {
public:
    std::string_view GetArchiveClassName() const override { return "CStatusNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_STATUS; }
    bool CanAcceptChild(int) const override { return false; }
    bool BuildContextMenu(CCellMenu* menu) override;
    // Listed as one of its machine's tasks.
    bool IsTask() const override { return true; }
};

class CFolderNode : public CCellParentNodeBase {
public:
    CFolderNode() { HideRunsBelow(); }
    std::string_view GetArchiveClassName() const override { return "CFolderNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_FOLDER; }
    bool CanAcceptChild(int nType) const override;
    // A folder never runs, so it can always be dragged, deleted, renamed and copied (it is never
    // busy: HideRunsBelow).
    bool CanDrag() const override { return true; }
    bool BuildContextMenu(CCellMenu* menu) override;
    bool BuildNewMenu(CCellMenu* menu) override;
    bool BuildTaskMenu(CCellMenu* menu, int number) override;
};

class CFileNode : public CCellChildNodeBase {
public:
    std::string_view GetArchiveClassName() const override { return "CFileNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_FILE; }
    bool CanDrag() const override { return true; }
    bool BuildContextMenu(CCellMenu* menu) override;
    bool BuildTaskMenu(CCellMenu* menu, int number) override;
    std::unique_ptr<CCellTabDialog> CreateTabDialog(CellParentWindow pParent) override;
    // The paths a send of this node transfers (appended; nothing for a null list).
    virtual void GetSendPaths(CellFileList* paths);

protected:
    // Reads or writes the file record: version word, then the child record.
    void SerializeFileRecord(platform::Archive& ar);
};

class CUrlNode : public CFileNode {
public:
    std::string_view GetArchiveClassName() const override { return "CUrlNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_URL; }
    bool BuildContextMenu(CCellMenu* menu) override;
};
