#pragma once
// What the folder and machine information tabs show, without a window: the node's name and
// description and, for the machine information tab, its message log. Hints change it: a rename
// reads the name and the icon again; for the machine information tab a log line goes on top of the log and a
// queued update without a hint reads the description again.

#include <cstdint>
#include <string>

#include "celltree/node_handle.h"
#include "explorer/machine_log_lines.h"

class CCellHint;
class CCellNodeBase;

class InfoTabModel {
public:
    enum class Kind { Folder, MachineInfo };

    // What a hint changed.
    struct Change {
        bool name = false;
        bool memo = false;
        bool log = false;
        bool icon = false;
        friend bool operator==(const Change&, const Change&) = default;
    };

    InfoTabModel(Kind kind, CCellNodeBase* node);

    // Name, description and (machine information) the log from the node's kept messages.
    void Initialize();
    Change OnNodeHint(const CCellHint* hint);

    Kind GetKind() const { return m_Kind; }
    CCellNodeBase* GetNode() const { return m_Node.Resolve(); }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetMemo() const { return m_Memo; }
    int GetIconNumber() const { return m_IconNumber; }
    const MachineLogLines& GetLog() const { return m_Log; }

private:
    Kind m_Kind;
    NodeHandle m_Node;
    std::string m_Name;
    std::string m_Memo;
    int m_IconNumber = 0;
    MachineLogLines m_Log;
};
