#pragma once
// CCellChildNodeBase: a leaf of the cell tree (files, URLs, protocols) with a stored path (a
// file path, or the address of a URL) and three texts that are never stored.

#include "celltree/cell_node_base.h"

class CCellChildNodeBase : public CCellNodeBase {
public:
    static constexpr uint32_t kChildRecordVersion = 1;

    std::string_view GetArchiveClassName() const override { return "CCellChildNodeBase"; }
    void Serialize(platform::Archive& ar) override;

    std::string GetPath() const { return m_Path; }
    void SetPath(const std::string& path) { m_Path = path; }
    // Copies the three unstored texts into the outputs that are not null.
    void GetExtraTexts(std::string* text1, std::string* text2, std::string* text3) const;
    void SetExtraTexts(const std::string& text1, const std::string& text2, const std::string& text3);

protected:
    // Reads or writes the child record: version word, path, base record.
    void SerializeChildRecord(platform::Archive& ar);

private:
    std::string m_Path;
    std::array<std::string, 3> m_ExtraTexts;
};
