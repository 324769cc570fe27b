#pragma once
// CProtocolNode: one protocol of a command's chain (node type 10), a leaf under its command. It
// keeps the identity of the plug-in it needs, its layer, the protocol's own settings bytes, its
// name and the plug-in's path. The identity, not the path, decides which loaded plug-in serves it;
// the path is only shown in messages and handed on in chain records.

#include <cstdint>

#include "celltree/cell_child_node.h"
#include "engine/plugin/protocol_info.h"

class CProtocolNode : public CCellChildNodeBase {
public:
    // Version 1 ("writeasv11") and 2 share one layout.
    static constexpr uint32_t kProtocolRecordVersion = 2;
    static constexpr uint32_t kProtocolRecordVersionV11 = 1;
    // Context menu: "Pr&operties...".
    static constexpr int kStrProperties = 10009;
    static constexpr uint32_t kCmdProperties = 32956;

    CProtocolNode() = default;
    ~CProtocolNode() override;

    std::string_view GetArchiveClassName() const override { return "CProtocolNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_PROTOCOL; }
    bool CanDrag() const override { return false; }
    bool CanDelete() const override { return false; }
    bool CanRename() const override { return false; }
    bool CanCopy() const override { return false; }
    bool BuildContextMenu(CCellMenu* menu) override;
    bool BuildNewMenu(CCellMenu* menu) override;

    // The protocol that owns the device port (layer flag 4).
    bool IsLastLayer() const { return m_Info.IsLastLayer(); }

    CProtocolInfo& GetInfo() { return m_Info; }
    const CProtocolInfo& GetInfo() const { return m_Info; }

    // The stored plug-in path moved into the program's Protocols folder: that folder joined with
    // the stored path's file name when such a file can be read there, else empty. A stored
    // ".dll" name also finds the ".so" of the same stem.
    static std::string RerootDllPath(const std::string& storedPath);

private:
    CProtocolInfo m_Info;
};
