/*
 * Runs the property sheets of tree nodes. ShowNodeProperties picks a run function by node type;
 * that function has the registry make the pages, puts them in a sheet, lets the runner show it and
 * then writes the pages' values to the node. Commands and remote folders go through several sheets
 * in turn, where Back in one reopens an earlier one. Sheets can stay open for long, so edit holds
 * are taken around some of them and the command's state is tested again before its settings are
 * written. CanShow asks the same registry beforehand whether the needed page kinds exist.
 */
#include "explorer/node_properties.h"

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_type.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/command/folder_private_command.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "explorer/cell_pc_sheet.h"
#include "explorer/command_pages.h"
#include "explorer/machine_pages.h"
#include "explorer/schedule_pages.h"
#include "explorer/tree_commands.h"
#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "resources/window_strings.h"

namespace {

constexpr uint32_t kStrProperties = 110;

// Sets the node alone; callers that need more, such as the message maps or the permission for an
// empty chain, fill in those fields afterwards.
NodePageSetup ForNode(CCellNodeBase* node) {
    NodePageSetup setup;
    setup.node = node;
    return setup;
}

// Back and Cancel both count as no Finish here, so a caller to which Back matters has to compare
// the result itself.
bool IsFinish(int result) { return result == wizard::kResultFinish; }

// Reaches the header through the folder's private command; null when the folder has none or has
// one of another class. The remote folder steps fetch it anew each time, since the chain step may
// create or drop that command.
CProtocolHeaderNode* FolderHeader(const CDynamicFolderNode& folder) {
    auto* command = dynamic_cast<CFolderPrivateCommand*>(folder.GetPrivateCommand().get());
    return command != nullptr ? &command->Command() : nullptr;
}

std::vector<CProtocolNode*> ProtocolChildren(const CCellNodeBase& command) {
    std::vector<CProtocolNode*> protocols;
    // The loop has no increment because GetNext moves pos on. Children that are not protocols are
    // skipped, and the order of the children is kept, which becomes the order of their pages.
    for (NodePosition pos = command.GetHeadPosition(); pos;)
        if (auto* protocol = dynamic_cast<CProtocolNode*>(command.GetNext(pos)))
            protocols.push_back(protocol);
    return protocols;
}

// The command's machine is held with it: a machine busy with a sibling could otherwise start it.
class CCommandHold {
public:
    // Members are built in the order of their declaration, so the machine is held before the
    // command and released after it. A command with no machine above it passes null for the
    // machine.
    explicit CCommandHold(CProtocolHeaderNode* command)
        : m_Machine(command != nullptr ? command->GetAncestorOfType(CELLNODE_MACHINE) : nullptr), m_Command(command) {}

private:
    CNodeEditHold m_Machine;
    CNodeEditHold m_Command;
};

}  // namespace

// ---- Registry ----------------------------------------------------------------------------------

CNodePageRegistry::CNodePageRegistry(bool withBuiltins) {
    // An empty registry makes no page until Register is called: Make returns null for each kind,
    // and the run functions then refuse to open their sheets.
    if (!withBuiltins)
        return;
    Register(NodePageKind::Name, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CCellNamePage>();
        page->SetNode(setup.node);
        // A file's name Rename may not change (a file listed from disk) is not changed here either.
        if (dynamic_cast<const CFileNode*>(setup.node) != nullptr && !CanEditNodeLabel(setup.node))
            page->SetReadOnly(true);
        return page;
    });
    Register(NodePageKind::Url, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CUrlPropPage>();
        page->SetNode(setup.node);
        return page;
    });
    Register(NodePageKind::DynamicFolder, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CDynamicFolderPropPage>();
        // A node that is no dynamic folder gives the page a null folder; the page then keeps its
        // default values at initialisation.
        page->SetFolder(dynamic_cast<CDynamicFolderNode*>(setup.node));
        return page;
    });
    RegisterCommandPages(*this);
    RegisterMachinePages(*this);
    RegisterSchedulePages(*this);
}

void RegisterMachinePages(CNodePageRegistry& registry) {
    registry.Register(NodePageKind::Machine, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CMachinePropPage>();
        page->SetMachineNode(dynamic_cast<CMachineNode*>(setup.node));
        return page;
    });
    registry.Register(NodePageKind::MachineError, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CMachineErrorPage>();
        // The maps are passed as pointers and belong to the caller, so they must outlive the page.
        // Both error pages receive the same two maps, so each sees what the other has changed in
        // them.
        page->SetMessageMaps(dynamic_cast<CMachineNode*>(setup.node), setup.fileErrors, setup.receiveResults);
        return page;
    });
    registry.Register(NodePageKind::MachineUserError, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CMachineUserErrorPage>();
        page->SetMessageMaps(setup.fileErrors, setup.receiveResults);
        return page;
    });
}

void RegisterSchedulePages(CNodePageRegistry& registry) {
    registry.Register(NodePageKind::Schedule, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CSchedulePropPage>();
        page->SetSchedule(dynamic_cast<CScheduleNode*>(setup.node));
        return page;
    });
    registry.Register(NodePageKind::ScheduleFile, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CScheduleFilePropPage>();
        page->SetScheduleFile(dynamic_cast<CScheduleFileNode*>(setup.node));
        return page;
    });
}

// Null for a kind without a maker. The caller owns the page, and a sheet just borrows it through a
// plain pointer.
std::unique_ptr<CNodePageModel> CNodePageRegistry::Make(NodePageKind kind, const NodePageSetup& setup) const {
    const auto it = m_Makers.find(kind);
    return it != m_Makers.end() ? it->second(setup) : nullptr;
}

CNodePageRegistry& GetNodePageRegistry() {
    // Built on the first call and then shared, so a maker registered here serves every later sheet
    // opened through the free functions.
    static CNodePageRegistry registry;
    return registry;
}

// ---- Helpers -----------------------------------------------------------------------------------

std::string PropertiesTitle(const std::string& name) {
    return FormatResourceString(window_string::kNodeSheetTitle,
                                {DisplayName(name), LoadResourceString(kStrProperties)});
}

// A command may be edited while neither it nor the machine above it is at work; with no machine
// above, its own state decides. The run functions ask this both before and after a sheet, as the
// state may have changed while the sheet was open.
bool IsCommandEditable(const CProtocolHeaderNode& command) {
    if (command.IsRunning())
        return false;
    const CCellNodeBase* machine = command.GetAncestorOfType(CELLNODE_MACHINE);
    return machine == nullptr || !machine->IsBusy();
}

std::unique_ptr<CNodePageModel> CNodePropertySheets::MakePage(NodePageKind kind, const NodePageSetup& setup) const {
    return m_Pages.Make(kind, setup);
}

void CNodePropertySheets::AddProtocolPages(CProtocolHeaderNode* command, CProtocolNode* protocol,
                                           CCellPCSheet& sheet) const {
    // The callback is given the sheet as its context, so pages land in the sheet in the order of
    // these calls, after those already added and before the name page that the callers add last.
    command->AddProtocolPages(protocol, &AddPropertyPageCallback, &sheet);
}

// ---- Dispatch ----------------------------------------------------------------------------------

bool CNodePropertySheets::CanShow(const CCellNodeBase& node) const {
    // True when every kind in the list has a maker. Each list below matches the pages that the run
    // function of that node type makes, so a page added to a sheet must be added to its list too,
    // or the command is offered and the sheet then fails to open.
    auto has = [this](std::initializer_list<NodePageKind> kinds) {
        for (NodePageKind kind : kinds)
            if (!m_Pages.Has(kind))
                return false;
        return true;
    };
    using K = NodePageKind;
    switch (node.GetNodeType()) {
    case CELLNODE_MACHINE: return has({K::Machine, K::MachineError, K::MachineUserError, K::Name});
    case CELLNODE_SCHEDULE: return has({K::Schedule, K::Name});
    case CELLNODE_COMMAND: return has({K::CommandHead, K::CommandPaths, K::ProtocolChain, K::ProtocolStart, K::Name});
    case CELLNODE_PROTOCOL: return has({K::ProtocolStart, K::Name});
    case CELLNODE_URL: return has({K::Url});
    case CELLNODE_SCHEDULE_FILE: return has({K::ScheduleFile});
    case CELLNODE_LIVEFOLDER:
    case CELLNODE_ZIPFOLDER: {
        // The cast is unchecked and relies on nodes of these two types being dynamic folders,
        // whereas ShowNodeProperties tests the same thing with dynamic_cast.
        const auto& folder = static_cast<const CDynamicFolderNode&>(node);
        // A local folder goes from its own page straight to the name page, so the protocol kinds
        // matter just for the other modes.
        if (folder.GetMode() == kDynamicFolderLocal)
            return has({K::DynamicFolder, K::Name});
        return has({K::DynamicFolder, K::ProtocolChain, K::ProtocolStart, K::Name});
    }
    default: return has({K::Name});
    }
}

// False stands both for a sheet the user left without finishing and for one that could not be
// opened; callers cannot tell the two apart.
bool CNodePropertySheets::ShowNodeProperties(CCellNodeBase* node) {
    if (node == nullptr)
        return false;
    switch (node->GetNodeType()) {
    case CELLNODE_MACHINE:
        if (auto* machine = dynamic_cast<CMachineNode*>(node))
            return RunMachineSheet(machine);
        return false;
    case CELLNODE_SCHEDULE: return RunScheduleSheet(node);
    case CELLNODE_COMMAND:
        // The type number picks the case, but the class is tested as well, so a node whose class
        // does not match its number is refused instead of misread.
        if (auto* command = dynamic_cast<CProtocolHeaderNode*>(node))
            return RunCommandSequence(command);
        return false;
    case CELLNODE_PROTOCOL:
        if (auto* protocol = dynamic_cast<CProtocolNode*>(node))
            return RunProtocolSheet(protocol);
        return false;
    case CELLNODE_URL: return RunSinglePageSheet(node, NodePageKind::Url);
    case CELLNODE_SCHEDULE_FILE: return RunSinglePageSheet(node, NodePageKind::ScheduleFile);
    case CELLNODE_LIVEFOLDER:
    case CELLNODE_ZIPFOLDER:
        if (auto* folder = dynamic_cast<CDynamicFolderNode*>(node))
            return RunRemoteConnection(folder);
        return false;
    default: return RunSinglePageSheet(node, NodePageKind::Name);
    }
}

bool CNodePropertySheets::RunSinglePageSheet(CCellNodeBase* node, NodePageKind kind) {
    auto page = MakePage(kind, ForNode(node));
    if (!page)
        return false;
    // The page is declared before the sheet and so outlives it, which the sheet's plain pointer to
    // it requires.
    CWizardSheet sheet(PropertiesTitle(node->GetName()));
    sheet.AddPage(page.get());
    if (!IsFinish(m_Runner.RunSheet(sheet)))
        return false;
    // For a page like the URL page this is where the values reach the node, as its own Finish
    // handler just checks them.
    page->ApplyToNode(node);
    return true;
}

bool CNodePropertySheets::RunScheduleSheet(CCellNodeBase* schedule) {
    auto schedulePage = MakePage(NodePageKind::Schedule, ForNode(schedule));
    auto name = MakePage(NodePageKind::Name, ForNode(schedule));
    // Both pages are required: if either kind is missing no sheet opens and the schedule is
    // unchanged.
    if (!schedulePage || !name)
        return false;
    CWizardSheet sheet(PropertiesTitle(schedule->GetName()));
    sheet.AddPage(schedulePage.get());
    sheet.AddPage(name.get());
    if (!IsFinish(m_Runner.RunSheet(sheet)))
        return false;
    name->ApplyToNode(schedule);
    return true;
}

bool CNodePropertySheets::RunMachineSheet(CMachineNode* machine) {
    // Runs of the machine wait while its sheet is open: a run started meanwhile would make the
    // machine busy and its settings and message maps refuse the edits at Finish.
    CNodeEditHold hold(machine);
    // The pages work on these copies, so leaving the sheet without Finish drops the changes to
    // both maps together. CopyMessageMap takes the source first and the target second.
    CMachineMessageMap fileErrors;
    CMachineMessageMap receiveResults;
    CMachineNode::CopyMessageMap(&machine->m_FileErrorMessages, &fileErrors);
    CMachineNode::CopyMessageMap(&machine->m_ResultMessages, &receiveResults);
    NodePageSetup setup = ForNode(machine);
    setup.fileErrors = &fileErrors;
    setup.receiveResults = &receiveResults;
    auto machinePage = MakePage(NodePageKind::Machine, setup);
    auto errorPage = MakePage(NodePageKind::MachineError, setup);
    auto userErrorPage = MakePage(NodePageKind::MachineUserError, setup);
    auto name = MakePage(NodePageKind::Name, setup);
    if (!machinePage || !errorPage || !userErrorPage || !name)
        return false;
    CWizardSheet sheet(PropertiesTitle(machine->GetName()));
    for (CNodePageModel* page : {machinePage.get(), errorPage.get(), userErrorPage.get(), name.get()})
        sheet.AddPage(page);
    if (!IsFinish(m_Runner.RunSheet(sheet)))
        return false;
    // The name page is applied whether or not the machine is busy, so a Finish can return true
    // with the name changed and the maps left as they were.
    name->ApplyToNode(machine);
    // The maps change with the machine's settings, under their rule: not while a command runs.
    if (!machine->IsBusy()) {
        CMachineNode::CopyMessageMap(&fileErrors, &machine->m_FileErrorMessages);
        CMachineNode::CopyMessageMap(&receiveResults, &machine->m_ResultMessages);
    }
    return true;
}

bool CNodePropertySheets::RunCommandSequence(CProtocolHeaderNode* command) {
    // Tested before the hold is taken, so a command already at work is refused without being
    // touched.
    if (!IsCommandEditable(*command))
        return false;
    CCommandHold hold(command);
    const CCellNodeBase* machine = command->GetAncestorOfType(CELLNODE_MACHINE);
    // The title is built once, before the first sheet, so all sheets of the sequence carry the
    // same one even if a name changes on the way.
    const std::string title = PropertiesTitle(machine != nullptr ? machine->GetName() : command->GetName());
    command->RebuildProtocolChain();
    bool result = false;
    int startPage = 0;
    for (;;) {
        // Sheet A: command, paths and protocol chain pages.
        result = false;
        // The pages are made anew in each round, so after Back they are set up from the command as
        // the previous round left it.
        auto head = MakePage(NodePageKind::CommandHead, ForNode(command));
        auto paths = MakePage(NodePageKind::CommandPaths, ForNode(command));
        auto chain = MakePage(NodePageKind::ProtocolChain, ForNode(command));
        if (!head || !paths || !chain)
            return false;
        CWizardSheet sheetA(title);
        sheetA.AddPage(head.get());
        sheetA.AddPage(paths.get());
        sheetA.AddPage(chain.get());
        sheetA.SetStartPage(startPage);
        // If the command can no longer be edited when the sheet ends, the values on the pages are
        // dropped and the sequence stops.
        if (!IsFinish(m_Runner.RunSheet(sheetA)) || !IsCommandEditable(*command))
            return false;
        chain->ApplyToNode(command);
        paths->ApplyToNode(command);
        head->ApplyToNode(command);
        result = true;

        // Sheet B: start page, the protocols' own pages, name page.
        if (!IsCommandEditable(*command))
            return result;
        // The chain page has just been applied, so the chain is rebuilt before the next sheet asks
        // the command's protocols for their pages.
        command->RebuildProtocolChain();
        result = false;
        const int ended = RunProtocolPagesSheet(command, command, title);
        if (IsFinish(ended))
            return true;
        // Cancel in the second sheet ends the sequence but does not take back what the first sheet
        // wrote.
        if (ended != wizard::kResultBack)
            return false;
        // Pages count from 0: command 0, paths 1, chain 2. Back from the second sheet thus shows
        // the page that came just before it.
        startPage = 2;  // back on the protocol chain page
    }
}

// Takes two nodes because the protocols and the name may belong to different ones: a command
// passes itself twice, while a remote folder passes the header of its private command and itself
// as the node to be named. Returns how the sheet ended, so that the caller can act on Back.
int CNodePropertySheets::RunProtocolPagesSheet(CProtocolHeaderNode* command, CCellNodeBase* named,
                                               const std::string& title) {
    auto start = MakePage(NodePageKind::ProtocolStart, ForNode(command));
    auto name = MakePage(NodePageKind::Name, ForNode(named));
    if (!start || !name)
        return wizard::kResultCancel;
    CCellPCSheet sheet(title);
    sheet.AddPage(start.get());
    for (CProtocolNode* protocol : ProtocolChildren(*command))
        AddProtocolPages(command, protocol, sheet);
    sheet.AddPage(name.get());
    const int ended = m_Runner.RunSheet(sheet);
    // Whatever the end: the protocols' settings come back from their plug-ins, the name page writes.
    if (IsCommandEditable(*command))
        command->ReadProtocolSettings(SETTINGS_BRACKETED);
    // After Cancel or Back the name page may not have been initialised yet; in that case its
    // ApplyToNode writes nothing and the name stays.
    name->ApplyToNode(named);
    return ended;
}

bool CNodePropertySheets::RunProtocolSheet(CProtocolNode* protocol) {
    // A protocol's settings are read and written through the command that is its parent, so a
    // protocol with any other parent has no sheet.
    auto* command = dynamic_cast<CProtocolHeaderNode*>(protocol->GetParent());
    if (command == nullptr)
        return false;
    command->RebuildProtocolChain();
    if (!IsCommandEditable(*command))
        return false;
    CCommandHold hold(command);
    const CCellNodeBase* machine = command->GetAncestorOfType(CELLNODE_MACHINE);
    const std::string properties = LoadResourceString(kStrProperties);
    // The title has two names before the word for properties: machine and command when there is a
    // machine above, otherwise command and protocol.
    const std::string title = machine != nullptr
                                  ? FormatResourceString(window_string::kProtocolSheetTitle,
                                                         {machine->GetName(), command->GetName(), properties})
                                  : FormatResourceString(window_string::kProtocolSheetTitle,
                                                         {command->GetName(), protocol->GetName(), properties});
    // The start page is set up with the command, while the name page below gets the protocol
    // itself.
    NodePageSetup startSetup = ForNode(command);
    startSetup.firstPage = true;
    startSetup.startText = title;
    auto start = MakePage(NodePageKind::ProtocolStart, startSetup);
    auto name = MakePage(NodePageKind::Name, ForNode(protocol));
    if (!start || !name)
        return false;
    // Read-only makes the name page skip SetName, so the protocol keeps its name while the memo
    // text and a chosen icon can still be written on Finish.
    if (auto* namePage = dynamic_cast<CCellNamePage*>(name.get()))
        namePage->SetReadOnly(true);
    CCellPCSheet sheet(title);
    sheet.AddPage(start.get());
    AddProtocolPages(command, protocol, sheet);
    sheet.AddPage(name.get());
    const int ended = m_Runner.RunSheet(sheet);
    // Unlike the command sequence, this sheet may also end with OK. Any other end returns before
    // the protocol's settings are read.
    if ((ended != wizard::kResultFinish && ended != wizard::kResultOk) || !IsCommandEditable(*command))
        return false;
    // Comes after the sheet, so for the last layer icon 1 replaces one that the name page wrote on
    // Finish.
    if (protocol->IsLastLayer())
        protocol->SetIconNumber(1);
    command->ReadProtocolNodeSettings(protocol, SETTINGS_BRACKETED);
    return true;
}

// Walks through the sheets as a small state machine, each pass of the loop running one sheet and
// choosing the next. A local folder goes from kFolder to kName. Other modes go from kFolder to
// kChain to kProtocolPages, and a zip folder whose chain was left empty goes from kChain to kName.
// Back leads one step back, and the result is true when the last sheet of the path ends with
// Finish.
bool CNodePropertySheets::RunRemoteConnection(CDynamicFolderNode* folder) {
    enum Step { kFolder, kChain, kProtocolPages, kName };
    Step step = kFolder;
    Step nameBack = kFolder;  // where Back on the name page leads
    for (;;) {
        switch (step) {
        case kFolder: {
            auto page = MakePage(NodePageKind::DynamicFolder, ForNode(folder));
            if (!page)
                return false;
            CWizardSheet sheet(PropertiesTitle(folder->GetName()));
            sheet.AddPage(page.get());
            const int ended = m_Runner.RunSheet(sheet);
            page->ApplyToNode(folder);
            if (!IsFinish(ended))
                return false;
            // The mode is read from the folder after the page has been applied, so the choice just
            // made decides the path.
            step = folder->GetMode() == kDynamicFolderLocal ? kName : kChain;
            // Set on each pass, since an earlier visit to the chain step may have left kChain
            // here.
            nameBack = kFolder;
            break;
        }
        case kChain: {
            // Tested before a private command is created, so the folder is not given one when
            // there is no page to fill it.
            if (!m_Pages.Has(NodePageKind::ProtocolChain))
                return false;
            // An existing command is kept, so coming back to this step shows the chain entered
            // before. A new one starts as not connected, which makes the step below build its
            // chain.
            if (FolderHeader(*folder) == nullptr) {
                folder->SetPrivateCommand(CreateDynamicFolderCommand());
                folder->SetConnected(false);
            }
            CProtocolHeaderNode* header = FolderHeader(*folder);
            // Fetched again because the command may have just been created; it can still be null
            // if that command is of a class without such a header.
            if (header == nullptr)
                return false;
            // A zip archive is read here, with no machine to connect to: its chain may stay empty.
            const bool zip = folder->GetMode() == kDynamicFolderZip;
            NodePageSetup setup = ForNode(header);
            setup.emptyChainAllowed = zip;
            auto chain = MakePage(NodePageKind::ProtocolChain, setup);
            CWizardSheet sheet(LoadResourceString(window_string::kRemoteConnectionTitle));
            sheet.AddPage(chain.get());
            const int ended = m_Runner.RunSheet(sheet);
            if (ended == wizard::kResultBack) {
                step = kFolder;
                break;
            }
            if (!IsFinish(ended))
                return false;
            // Just a zip folder may go on without a chain. If the page is of another class its
            // content cannot be asked for, and the chain is applied as usual.
            if (auto* page = dynamic_cast<CCellProtocolPage*>(chain.get());
                zip && page != nullptr && page->GetCollected().empty()) {
                // No chain: the folder keeps no connection, as a zip folder found in a listing.
                folder->SetConnected(false);
                // The header came from the command dropped here, so it must not be used after this
                // line. Back on the name page returns to kChain, which finds no header and creates
                // a new command.
                folder->SetPrivateCommand(nullptr);
                nameBack = kChain;
                step = kName;
                break;
            }
            chain->ApplyToNode(header);
            // The chain is built once per connection: when the user goes back and finishes this
            // step again, the folder is already connected and this is skipped. The private command
            // cannot be null here, as the header was reached through it.
            if (!folder->IsConnected()) {
                folder->GetPrivateCommand()->BuildProtocolChain();
                folder->SetConnected(true);
            }
            step = kProtocolPages;
            break;
        }
        case kProtocolPages: {
            CProtocolHeaderNode* header = FolderHeader(*folder);
            if (header == nullptr)
                return false;
            // The header supplies the protocol pages and receives their settings, while the name
            // page is filled from the folder and writes to it.
            const int ended =
                RunProtocolPagesSheet(header, folder, LoadResourceString(window_string::kRemoteConnectionTitle));
            if (ended == wizard::kResultBack) {
                step = kChain;
                break;
            }
            return IsFinish(ended);
        }
        case kName: {
            auto name = MakePage(NodePageKind::Name, ForNode(folder));
            if (!name)
                return false;
            CCellPCSheet sheet(LoadResourceString(window_string::kRemoteConnectionTitle));
            sheet.AddPage(name.get());
            // The sheet has a single page, so there is no earlier page for Back to show; it has to
            // end the sheet so that the loop can go to nameBack.
            sheet.SetBackEndsSheet(true);
            const int ended = m_Runner.RunSheet(sheet);
            if (ended == wizard::kResultBack) {
                step = nameBack;
                break;
            }
            // No ApplyToNode is needed here, because the name page writes to the folder in its own
            // Finish handler.
            return IsFinish(ended);
        }
        }
    }
}

bool ShowNodeProperties(CCellNodeBase* node) {
    // The sheets object lives for this one call; the runner is looked up each time, so a runner
    // changed in between is used by the next sheet.
    return CNodePropertySheets(CurrentSheetRunner(), GetNodePageRegistry()).ShowNodeProperties(node);
}

bool CanShowNodeProperties(const CCellNodeBase& node) {
    return CNodePropertySheets(CurrentSheetRunner(), GetNodePageRegistry()).CanShow(node);
}

// ---- New and Properties ------------------------------------------------------------------------

std::unique_ptr<CCellNodeBase> MakeNewNode(uint32_t commandId) {
    using namespace tree_cmd;
    // The caller owns the new node, which has not been put under a parent here. An id that creates
    // no node gives null.
    switch (commandId) {
    case kNewBuilding: return std::make_unique<CBuildingNode>();
    case kNewGroup: return std::make_unique<CCellNode>();
    case kNewFolder: return std::make_unique<CFolderNode>();
    case kNewMachine: return std::make_unique<CMachineNode>();
    case kNewCommand: return std::make_unique<CProtocolHeaderNode>();
    case kNewSchedule: return std::make_unique<CScheduleNode>();
    case kNewStatus: return std::make_unique<CStatusNode>();
    case kNewUrl: return std::make_unique<CUrlNode>();
    case kNewScheduleFile: return std::make_unique<CScheduleFileNode>();
    case kNewLiveFolder: return std::make_unique<CLiveFolderNode>();
    case kNewZipFolder: return std::make_unique<CZipFolderNode>();
    default: return nullptr;
    }
}

bool CreateNewNode(CCellNodeBase* node, CCellNodeBase* parent) {
    // With no parent to lend, the sheet is shown for the node as it is; a null node makes
    // ShowNodeProperties return false.
    if (node == nullptr || parent == nullptr)
        return ShowNodeProperties(node);
    // Only for the sheet's sake: the parent does not hold the node yet.
    CCellNodeBase* const before = node->GetParent();
    // The sheets look upwards from the node: a new command placed under a machine takes its title
    // from that machine, and is refused while the machine is busy.
    node->SetParent(parent);
    const bool finished = ShowNodeProperties(node);
    // Put back after Finish and Cancel alike, so inserting the node under the parent is left to
    // the caller.
    node->SetParent(before);
    return finished;
}

bool IsNewNodeCommandAvailable(uint32_t commandId) {
    // A throwaway node is made just to ask about its type and is destroyed on return. For a folder
    // the answer also depends on the mode a new one starts with.
    const std::unique_ptr<CCellNodeBase> node = MakeNewNode(commandId);
    return node != nullptr && CanShowNodeProperties(*node);
}

bool ShowNodePropertiesFromPane(CCellDoc& document, CCellNodeBase* node) {
    // The node may be deleted while the sheet is open, so its pointer is not used again until the
    // handle has been resolved. The old name, memo and icon are copied beforehand for the
    // comparison; node itself must not be null.
    const NodeHandle handle = NodeHandle::Of(node);
    const std::string name = node->GetName();
    const std::string description = node->GetMemoText();
    const int icon = node->GetIconNumber();
    // Has to come before the sheet, because a remote folder's old chain is taken down here and the
    // sheet's steps work on the folder afterwards.
    PrepareNodeForProperties(node);
    const bool finished = ShowNodeProperties(node);
    node = handle.Resolve();
    if (node == nullptr)
        return false;  // the node went while the sheet was open
    // A command's or a remote folder's name page writes on Cancel and Back as well: the pane that
    // opened the sheet is told too, since it refreshes its own item only after a Finish.
    if (node->GetName() != name || node->GetMemoText() != description || node->GetIconNumber() != icon)
        document.UpdateNode(node, HINT_NAME_CHANGED, nullptr);
    return finished;
}

void PrepareNodeForProperties(CCellNodeBase* node) {
    auto* folder = dynamic_cast<CDynamicFolderNode*>(node);
    if (folder == nullptr || folder->GetMode() != kDynamicFolderRemote)
        return;
    // The local copy keeps the command alive through both calls, even if the folder lets go of it
    // in Connect. A remote folder without a private command needs nothing done.
    if (const auto command = folder->GetPrivateCommand()) {
        command->DestroyProtocolChain();
        folder->Connect(nullptr);
    }
}
