#pragma once
// ShowNodeProperties: the one way a cell-tree node is edited. By the node's type it runs one
// wizard sheet or a sequence of them (name sheet; machine sheet over working copies of its two
// message maps; schedule, schedule-file and URL sheets; the command's two sheets; the protocol
// sheet; the four steps of a live or zip folder's Remote Connection), through the installed
// sheet runner. Pages come from a page registry by kind, so a kind whose pages are not built yet
// has no sheet: CanShowNodeProperties says so and the commands that would open it stay disabled.
//
// While a command's or a protocol's sheets are open the command and its machine are held: a run
// asked for meanwhile (request pipe, queue, remote request) waits and starts when the sheets have
// closed, so no run ever starts under a chain the sheets rebuild. Each apply step checks again
// that the command does not run.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/machine/machine_node.h"
#include "explorer/node_pages.h"

class CCellDoc;
class CCellNodeBase;
class CCellPCSheet;
class CProtocolHeaderNode;
class CProtocolNode;
class CDynamicFolderNode;

// The pages of the node sheets.
enum class NodePageKind {
    Name,              // CCellNamePage
    Machine,           // CMachinePropPage
    MachineError,      // CMachineErrorPage
    MachineUserError,  // CMachineUserErrorPage
    Schedule,          // CSchedulePropPage
    ScheduleFile,      // CScheduleFilePropPage
    Url,               // CUrlPropPage
    DynamicFolder,     // CDynamicFolderPropPage
    CommandHead,       // CCellProtHeadPage
    CommandPaths,      // CProtHeadPathsPage
    ProtocolChain,     // CCellProtocolPage
    ProtocolStart,     // CCellProtStart
};

// What a page is made for.
struct NodePageSetup {
    CCellNodeBase* node = nullptr;             // the node (command, folder, protocol...) it edits
    CMachineMessageMap* fileErrors = nullptr;  // machine pages: working copies of the maps
    CMachineMessageMap* receiveResults = nullptr;
    bool firstPage = false;          // a start page without Back
    std::string startText;           // a start page's text (empty: its default)
    bool emptyChainAllowed = false;  // the protocol chain page finishes with no protocol too
};

class CNodePageRegistry {
public:
    using Maker = std::function<std::unique_ptr<CNodePageModel>(const NodePageSetup&)>;

    // The pages built here (name, URL, dynamic folder, command, machine and schedule pages);
    // withBuiltins false: none.
    explicit CNodePageRegistry(bool withBuiltins = true);
    void Register(NodePageKind kind, Maker maker) { m_Makers[kind] = std::move(maker); }
    void Unregister(NodePageKind kind) { m_Makers.erase(kind); }
    bool Has(NodePageKind kind) const { return m_Makers.count(kind) != 0; }
    // A new page; null when the kind is not registered.
    std::unique_ptr<CNodePageModel> Make(NodePageKind kind, const NodePageSetup& setup) const;

private:
    std::map<NodePageKind, Maker> m_Makers;
};

// The machine page and its two message pages; the schedule and schedule file pages.
void RegisterMachinePages(CNodePageRegistry& registry);
void RegisterSchedulePages(CNodePageRegistry& registry);

// The program's registry (the pages built so far).
CNodePageRegistry& GetNodePageRegistry();

class CNodePropertySheets {
public:
    CNodePropertySheets(ISheetRunner& runner, const CNodePageRegistry& pages) : m_Runner(runner), m_Pages(pages) {}

    // True when the node was changed (the last sheet run ended with Finish).
    bool ShowNodeProperties(CCellNodeBase* node);
    // Every page the node's sheets can need is there.
    bool CanShow(const CCellNodeBase& node) const;

private:
    bool RunMachineSheet(CMachineNode* machine);
    bool RunScheduleSheet(CCellNodeBase* schedule);
    // The name, URL and schedule-file sheets: one page, written on Finish.
    bool RunSinglePageSheet(CCellNodeBase* node, NodePageKind kind);
    bool RunCommandSequence(CProtocolHeaderNode* command);
    bool RunProtocolSheet(CProtocolNode* protocol);
    bool RunRemoteConnection(CDynamicFolderNode* folder);
    // The start page, the pages of each protocol's plug-in and the name page of named; how it ended.
    int RunProtocolPagesSheet(CProtocolHeaderNode* command, CCellNodeBase* named, const std::string& title);
    // A sheet of pages made from setups in order; false when one kind is missing.
    std::unique_ptr<CNodePageModel> MakePage(NodePageKind kind, const NodePageSetup& setup) const;
    void AddProtocolPages(CProtocolHeaderNode* command, CProtocolNode* protocol, CCellPCSheet& sheet) const;

    ISheetRunner& m_Runner;
    const CNodePageRegistry& m_Pages;
};

// Through the installed runner and the program's registry.
bool ShowNodeProperties(CCellNodeBase* node);
bool CanShowNodeProperties(const CCellNodeBase& node);

// "<name> - Properties".
std::string PropertiesTitle(const std::string& name);
// A command may be edited: it does not run and its machine (if any) is not busy.
bool IsCommandEditable(const CProtocolHeaderNode& command);

// ---- New and Properties commands of the tree and the menus -------------------------------------

// The node a New command makes (building, group, folder, machine, command, schedule, status, URL,
// schedule file, live folder, zip folder); null for any other id.
std::unique_ptr<CCellNodeBase> MakeNewNode(uint32_t commandId);
// The node's sheet; false (the caller deletes the node) unless it ended with Finish. With a
// parent, the sheet sees the node under it (a command's sheet is titled after its machine).
bool CreateNewNode(CCellNodeBase* node, CCellNodeBase* parent = nullptr);
// A New command whose node kind has its sheet built (the others stay disabled).
bool IsNewNodeCommandAvailable(uint32_t commandId);
// Before Properties: a dynamic folder in protocol mode with a private command loses its chain and
// is connected anew (the sheets may change the chain).
void PrepareNodeForProperties(CCellNodeBase* node);
// Properties from a pane: prepares the node and runs its sheets. A name page writes on any end
// (Cancel too): when the sheets changed the node's name, description or icon, every pane shows it
// and the document is modified, whatever the result. True when the sheets ended with Finish and
// the node is still there afterwards.
bool ShowNodePropertiesFromPane(CCellDoc& document, CCellNodeBase* node);
