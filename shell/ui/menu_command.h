#pragma once
// CMenuCommand: the hint through which a document asks its views to carry out a command
// (UpdateAllViews with this object; views test it with wxDynamicCast).

#include <wx/object.h>

#include <cstdint>

class CMenuCommand : public wxObject {
public:
    CMenuCommand() = default;
    explicit CMenuCommand(uint32_t id) : m_nID(id) {}
    uint32_t GetCommandId() const { return m_nID; }

private:
    uint32_t m_nID = 0;
    wxDECLARE_DYNAMIC_CLASS(CMenuCommand);
};
