/*
 * Moves a command's settings and protocol chain between the command node and wizard pages. Three
 * of the pages load their members in OnInitDialog from the command they were given, let the
 * handlers change them, and write them back in ApplyToCommand, which ApplyToNode reaches after
 * casting the node. The chain page edits private copies: leaving or finishing it validates the
 * chain and collects it, and applying builds new protocol nodes from that collection. The start
 * page only shows a text and steers the wizard. RegisterCommandPages supplies the makers that
 * create the pages and hand them their command.
 */
#include "explorer/command_pages.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "celltree/cell_hint.h"
#include "celltree/file_dialog.h"
#include "celltree/node_document.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/plugin/protocol_library.h"
#include "explorer/node_pages.h"
#include "explorer/node_properties.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"

namespace {

constexpr uint32_t kStrChainIncorrect = 314;
constexpr uint32_t kStrDeleteConfiguration = 337;
constexpr uint32_t kStrFileHasFolderName = 410;

constexpr uint32_t kStartupAutomatically = 0x1;
constexpr uint32_t kFlags2Invisible = 0x1;
constexpr uint32_t kFlags3Separator = 0x1;
constexpr uint32_t kPathAppend = 0x1;

// Changes only the given bit and leaves the rest of the word alone: word 6 with bit 1 becomes 7
// when on and stays 6 when off.
void SetBit(uint32_t& word, uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

std::string Formatted(uint32_t id, const std::string& text) { return FormatResourceString(id, {text}); }

// Null for a null node or one of another type; the ApplyToCommand methods take null as nothing to
// do, so callers need no check.
CProtocolHeaderNode* AsCommand(CCellNodeBase* node) { return dynamic_cast<CProtocolHeaderNode*>(node); }

}  // namespace

// ---- Command page ------------------------------------------------------------------------------

int CCellProtHeadPage::GetDirectionRadio() const {
    switch (m_nDirection) {
    case 1: return kSendId;
    case 2: return kReceiveId;
    default: return kOtherId;
    }
}

// An icon outside 1..3 selects the first button, so a stored 7 is shown as kIconIds[0] while
// m_nIcon keeps 7 until the user chooses.
int CCellProtHeadPage::GetIconRadio() const { return m_nIcon >= 1 && m_nIcon <= 3 ? kIconIds[m_nIcon] : kIconIds[0]; }

void CCellProtHeadPage::ChooseDirection(int direction) {
    m_nDirection = direction;
    m_bModified = true;
}

void CCellProtHeadPage::ChooseIcon(int icon) {
    m_nIcon = icon;
    m_bModified = true;
}

void CCellProtHeadPage::OnInitDialog(CWizardSheet&) {
    if (m_pCommand == nullptr)
        return;
    const CommandSettings settings = m_pCommand->GetSettings();
    m_bStartup = (settings.StartupFlags & kStartupAutomatically) != 0;
    m_bClientCommand = (settings.Flags1 & kFlags1ClientCommand) != 0;
    m_bInvisible = (settings.Flags2 & kFlags2Invisible) != 0;
    m_bSeparator = (settings.Flags3 & kFlags3Separator) != 0;
    m_bMachineErrors = (settings.Flags1 & kFlags1SendMachineErrors) != 0;
    // Send is tested first, so a command with both bits shows direction 1, and one with neither
    // shows 0.
    if ((settings.InitialTransferFlags & kTransferSend) != 0)
        m_nDirection = 1;
    else if ((settings.InitialTransferFlags & kTransferReceive) != 0)
        m_nDirection = 2;
    else
        m_nDirection = 0;
    m_nIcon = static_cast<int>(settings.CommandIcon);
    m_strRemoteRequest = settings.RemoteCommand;
}

bool CCellProtHeadPage::OnSetActive(CWizardSheet& sheet) {
    sheet.SetWizardButtons(wizard::kNext | wizard::kDisabledFinish);
    return true;
}

bool CCellProtHeadPage::ApplyToCommand(CProtocolHeaderNode* command) {
    if (!m_bModified || command == nullptr)
        return false;
    // Read anew rather than kept from OnInitDialog: Flags1 also carries the paths page's search
    // and send-all bits, and an old copy would undo what that page had applied in between.
    CommandSettings settings = command->GetSettings();
    SetBit(settings.StartupFlags, kStartupAutomatically, m_bStartup);
    SetBit(settings.Flags1, kFlags1ClientCommand, m_bClientCommand);
    SetBit(settings.Flags2, kFlags2Invisible, m_bInvisible);
    SetBit(settings.Flags3, kFlags3Separator, m_bSeparator);
    SetBit(settings.Flags1, kFlags1SendMachineErrors, m_bMachineErrors);
    // The whole word: the run's transfer flags follow it in the same step.
    settings.InitialTransferFlags = static_cast<uint32_t>(m_nDirection);
    settings.CommandIcon = static_cast<uint32_t>(m_nIcon);
    settings.RemoteCommand = m_strRemoteRequest;
    return command->ApplySettings(settings);
}

void CCellProtHeadPage::ApplyToNode(CCellNodeBase* node) { ApplyToCommand(AsCommand(node)); }

// ---- Paths page --------------------------------------------------------------------------------

bool CProtHeadPathsPage::CheckFolder(const std::string& text) {
    if (text.empty())
        return true;
    // The file case comes first because a folder cannot be created under a name that a file
    // already has.
    if (FileExists(text) && !IsDirectory(text)) {
        theGlobal.MessageBoxByText(Formatted(kStrFileHasFolderName, DisplayName(text)), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return IsDirectory(text) || OfferToCreateFolder(text);
}

// Turns the backup-number text into m_nBackupNum and checks the two folder texts. Only a bad
// number returns false and stops the caller, with the number and both folders unchanged. A refused
// folder is cleared and the result is still true, so the browse handlers go on with an empty text.
bool CProtHeadPathsPage::CheckReadValues() {
    std::string digits = m_strBackupNum;
    while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())))
        digits.pop_back();
    while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front())))
        digits.erase(digits.begin());
    // For an unsigned type from_chars accepts neither a sign nor leading blanks, hence the
    // trimming, and comparing end with the text's end catches trailing characters. " 12 " gives
    // 12; "12a", "-3" and "4294967296" are refused, the last as out of range.
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        theGlobal.MessageBoxByText(LoadResourceString(window_string::kUnsignedNumberWanted),
                                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    m_nBackupNum = number;
    if (!CheckFolder(m_strBackupDirectory))
        m_strBackupDirectory.clear();
    // A default directory with wildcards is a pattern rather than a folder, so it is neither
    // looked up nor offered for creation.
    if (!HasWildcards(m_strDefaultDirectory) && !CheckFolder(m_strDefaultDirectory))
        m_strDefaultDirectory.clear();
    return true;
}

void CProtHeadPathsPage::OnInitDialog(CWizardSheet&) {
    if (m_pCommand != nullptr) {
        const CommandSettings settings = m_pCommand->GetSettings();
        m_strBackupDirectory = settings.BackupDirectory;
        m_strBackupExtension = settings.BackupExtension;
        m_strErrorLog = settings.ErrorLogFileName;
        m_strDefaultExtensions = settings.DefaultExtensions;
        m_strExcludeExtensions = settings.ExcludeExtensions;
        m_strDefaultDirectory = settings.StartupDirectory;
        m_strDefaultFile = settings.StartupFile;
        m_bAppend = (settings.PathOptions & kPathAppend) != 0;
        m_bSearchSubdirectories = (settings.Flags1 & kFlags1SearchSubdirectories) != 0;
        // A stored 0 is shown as 1, and ApplyToCommand turns 0 into 1 as well, so this page does
        // not write 0 to a command.
        m_nBackupNum = settings.BackupNum == 0 ? 1 : settings.BackupNum;
        m_bSendAllFiles = (settings.Flags1 & kFlags1SendAllFiles) != 0;
    }
    m_strBackupNum = std::to_string(m_nBackupNum);
    // ApplyToCommand writes nothing until this is set; otherwise a page that was not initialised
    // would overwrite the command's settings with its member defaults.
    m_bLoaded = true;
}

bool CProtHeadPathsPage::OnSetActive(CWizardSheet& sheet) {
    sheet.SetWizardButtons(wizard::kBack | wizard::kNext | wizard::kDisabledFinish);
    return true;
}

void CProtHeadPathsPage::OnBrowseBackupDirectory() {
    if (!CheckReadValues())
        return;
    std::string chosen;
    // The picker is a callback that may be unset; the folder changes only when it returns true.
    if (m_PickFolder && m_PickFolder(m_strBackupDirectory, &chosen))
        m_strBackupDirectory = chosen;
}

void CProtHeadPathsPage::OnBrowseDefaultDirectory(const std::string& currentText) {
    // Unlike the other browse handlers this one skips CheckReadValues and takes the text passed
    // in, so a bad backup number does not block it and the picker starts from the current text.
    m_strDefaultDirectory = currentText;
    std::string chosen;
    if (m_PickFolder && m_PickFolder(m_strDefaultDirectory, &chosen))
        m_strDefaultDirectory = chosen;
}

bool CProtHeadPathsPage::ChooseFile(std::string* path) const {
    FileDialogOptions options;
    options.flags = OFN_LONGNAMES | OFN_HIDEREADONLY;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    dialog->SetInitialDir(m_strDefaultDirectory);
    if (dialog->DoModal() != IDOK)
        return false;
    *path = dialog->GetPathName();
    return true;
}

void CProtHeadPathsPage::OnBrowseErrorLog() {
    if (!CheckReadValues())
        return;
    std::string path;
    if (ChooseFile(&path))
        m_strErrorLog = path;
}

void CProtHeadPathsPage::OnBrowseDefaultFile() {
    if (!CheckReadValues())
        return;
    std::string path;
    if (ChooseFile(&path))
        GetFileNameFromPath(path, m_strDefaultFile);
}

bool CProtHeadPathsPage::ApplyToCommand(CProtocolHeaderNode* command) {
    // There is no modified test as on the command page: once loaded, each apply writes all the
    // page's fields. The number comes from m_nBackupNum, not from the text, so an edited text
    // counts only after CheckReadValues has parsed it.
    if (!m_bLoaded || command == nullptr)
        return false;
    CommandSettings settings = command->GetSettings();
    settings.BackupDirectory = m_strBackupDirectory;
    settings.BackupExtension = m_strBackupExtension;
    settings.ErrorLogFileName = m_strErrorLog;
    settings.DefaultExtensions = m_strDefaultExtensions;
    settings.ExcludeExtensions = m_strExcludeExtensions;
    settings.StartupDirectory = m_strDefaultDirectory;
    settings.StartupFile = m_strDefaultFile;
    SetBit(settings.PathOptions, kPathAppend, m_bAppend);
    SetBit(settings.Flags1, kFlags1SearchSubdirectories, m_bSearchSubdirectories);
    settings.BackupNum = m_nBackupNum == 0 ? 1 : m_nBackupNum;
    SetBit(settings.Flags1, kFlags1SendAllFiles, m_bSendAllFiles);
    // The extension lists are parsed again from the two texts in the same step.
    return command->ApplySettings(settings);
}

void CProtHeadPathsPage::ApplyToNode(CCellNodeBase* node) { ApplyToCommand(AsCommand(node)); }

// ---- Protocol chain page -----------------------------------------------------------------------

bool IsProtocolOffered(int level, uint32_t objectType) {
    static constexpr uint32_t kBasic[] = {5, 6, 14, 15, 23, 24, 25, 34, 47, 48, 55, 64, 68, 71};
    static constexpr uint32_t kIntermediate[] = {17,  18,  19,  29,  32,  37,  42,  49,  59,  62,  67,
                                                 73,  74,  75,  76,  127, 128, 201, 202, 203, 204, 205,
                                                 206, 207, 208, 209, 210, 211, 216, 222, 223, 224, 225};
    auto in = [objectType](const auto& set) {
        return std::find(std::begin(set), std::end(set), objectType) != std::end(set);
    };
    // The levels build on each other: intermediate offers the basic set plus its own, and a level
    // other than these two offers everything. Type 17 is thus left out at basic and offered at
    // intermediate.
    switch (level) {
    case kProtocolListBasic: return in(kBasic);
    case kProtocolListIntermediate: return in(kBasic) || in(kIntermediate);
    default: return true;
    }
}

// The last-layer bit decides before middle, and middle before first: first with middle gives 16,
// all three give 18, and no layer bit gives 0.
int ProtocolLayerImage(uint32_t layerFlags) {
    const bool first = (layerFlags & PROTLAYER_FIRST) != 0;
    const bool middle = (layerFlags & PROTLAYER_MIDDLE) != 0;
    const bool last = (layerFlags & PROTLAYER_LAST) != 0;
    if (last)
        return first ? 18 : 17;
    if (middle)
        return 16;
    return first ? 15 : 0;
}

bool IsValidProtocolChain(const std::vector<uint32_t>& layerFlags) {
    // stage is the layer reached so far: 0 nothing, 1 first, 2 middle, 3 last. The bits of one
    // entry are tested in that same order, so a protocol with several bits moves through several
    // stages. First, middle, middle, last runs 1, 2, 2, 3 and passes; a single entry with first
    // and last runs 1, 3 and passes; first, last, last fails at the third entry.
    int stage = 0;
    for (uint32_t flags : layerFlags) {
        if (flags == 0)
            return false;
        if ((flags & PROTLAYER_FIRST) != 0) {
            if (stage != 0)
                return false;
            stage = 1;
        }
        if ((flags & PROTLAYER_MIDDLE) != 0) {
            if (stage == 3)
                return false;
            stage = 2;
        }
        if ((flags & PROTLAYER_LAST) != 0) {
            if (stage == 3)
                return false;
            stage = 3;
        }
    }
    // A chain that stops before a last layer is refused, and so is an empty one; ValidateChain
    // lets an allowed empty chain through before asking here.
    return stage == 3;
}

// A new entry goes after the selected one. Without a valid selection it goes to index 1, after the
// first entry, or to 0 in an empty chain. With 3 entries, selection 2 gives 3, which appends; the
// result does not exceed count, so it is a valid insert position.
int ChainInsertionIndex(int selected, int count) {
    if (count <= 0)
        return 0;
    if (selected < 0 || selected >= count)
        return 1;
    return selected + 1;
}

void CCellProtocolPage::OfferLibrary(const std::vector<CProtocolInfo>& library, int level) {
    m_Library.clear();
    // Covers the whole library, including protocols the level leaves out, so the note for an empty
    // list can tell "nothing loaded" from "nothing offered at this level".
    bool anyLayered = false;
    for (const CProtocolInfo& info : library) {
        anyLayered = anyLayered || info.LayerFlags != 0;
        if (info.LayerFlags != 0 && IsProtocolOffered(level, info.Signature[0]))
            m_Library.push_back(info);
    }
    m_LibraryNote.clear();
    if (m_Library.empty() && !anyLayered)
        m_LibraryNote = LoadResourceString(window_string::kNoProtocolLoaded);
    else if (m_Library.empty() && level == kProtocolListBasic)
        m_LibraryNote = LoadResourceString(window_string::kBasicListOffersNone);
    else if (m_Library.empty())
        m_LibraryNote = LoadResourceString(window_string::kIntermediateListOffersNone);
    // The library list sorts by name without regard to letter case.
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::stable_sort(m_Library.begin(), m_Library.end(), [&lower](const CProtocolInfo& a, const CProtocolInfo& b) {
        return lower(a.Name) < lower(b.Name);
    });
    // The selection is an index into the filtered and sorted list, so an index from before the
    // rebuild could point to another protocol.
    m_nLibrarySelection = -1;
}

void CCellProtocolPage::OnInitDialog(CWizardSheet&) {
    std::vector<CProtocolInfo> loaded;
    for (size_t i = 0; i < theProtocolLibrary.GetCount(); ++i)
        loaded.push_back(theProtocolLibrary.GetAt(i)->Info);
    OfferLibrary(loaded, theGlobal.GetProtocolList());
    m_Chain.clear();
    // GetNext moves pos on, which ends the loop. Children that are not protocols, and protocols
    // without layer flags, are passed over; the others are copied, so editing the chain leaves the
    // command alone until ApplyToCommand.
    if (m_pCommand != nullptr)
        for (NodePosition pos = m_pCommand->GetHeadPosition(); pos;)
            if (auto* protocol = dynamic_cast<CProtocolNode*>(m_pCommand->GetNext(pos)))
                if (protocol->GetInfo().LayerFlags != 0)
                    m_Chain.push_back(std::make_unique<CProtocolInfo>(protocol->GetInfo()));
    // Selects the last entry, so the first Add appends; an empty chain gives -1, no selection.
    m_nChainSelection = static_cast<int>(m_Chain.size()) - 1;
}

void CCellProtocolPage::OnAdd() {
    m_bModified = true;
    if (m_nLibrarySelection < 0 || m_nLibrarySelection >= static_cast<int>(m_Library.size()))
        return;
    const int at = ChainInsertionIndex(m_nChainSelection, static_cast<int>(m_Chain.size()));
    m_Chain.insert(m_Chain.begin() + at, std::make_unique<CProtocolInfo>(m_Library[m_nLibrarySelection]));
    // The new entry becomes the selection, so adding again puts the next protocol behind it.
    m_nChainSelection = at;
}

void CCellProtocolPage::OnRemove() {
    if (theGlobal.MessageBoxById(kStrDeleteConfiguration, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    m_bModified = true;
    const int at = m_nChainSelection;
    if (at < 0 || at >= static_cast<int>(m_Chain.size()))
        return;
    m_Chain.erase(m_Chain.begin() + at);
    // The entry that moved into the gap is selected, and removing the last one leaves no
    // selection: of 3 entries, removing index 1 keeps 1, removing index 2 gives -1.
    m_nChainSelection = at < static_cast<int>(m_Chain.size()) ? at : -1;
}

void CCellProtocolPage::OnUp() {
    const int at = m_nChainSelection;
    if (at <= 0 || at >= static_cast<int>(m_Chain.size()))
        return;
    m_bModified = true;
    std::swap(m_Chain[at - 1], m_Chain[at]);
    m_nChainSelection = at - 1;
}

void CCellProtocolPage::OnDown() {
    const int at = m_nChainSelection;
    if (at < 0 || at + 1 >= static_cast<int>(m_Chain.size()))
        return;
    m_bModified = true;
    std::swap(m_Chain[at], m_Chain[at + 1]);
    m_nChainSelection = at + 1;
}

bool CCellProtocolPage::ValidateChain() {
    if (m_Chain.empty() && m_bEmptyChainAllowed)
        return true;
    std::vector<uint32_t> flags;
    // A null entry counts as flags 0, which IsValidProtocolChain refuses.
    for (const auto& entry : m_Chain)
        flags.push_back(entry ? entry->LayerFlags : 0u);
    if (IsValidProtocolChain(flags))
        return true;
    theGlobal.MessageBoxById(kStrChainIncorrect, MB_OK | MB_ICONEXCLAMATION);
    return false;
}

void CCellProtocolPage::CollectChain() {
    m_Collected.clear();
    for (const auto& entry : m_Chain)
        if (entry)
            m_Collected.push_back(*entry);
}

void CCellProtocolPage::SwapWizardButtons(CWizardSheet& sheet, bool forward) {
    // Only the forward direction sets Back and Finish here; the command, paths and start pages set
    // their own buttons in OnSetActive.
    sheet.SwapWizardButtons(forward);
    if (forward)
        sheet.SetWizardButtons(wizard::kBack | wizard::kFinish);
}

bool CCellProtocolPage::OnSetActive(CWizardSheet& sheet) {
    SwapWizardButtons(sheet, true);
    return true;
}

bool CCellProtocolPage::OnWizardBack(CWizardSheet& sheet) {
    SwapWizardButtons(sheet, false);
    // Alone in its sheet (a folder's Remote Connection), Back ends the sheet: the caller shows
    // the sheet before it, and this page is made anew when the user comes back.
    if (sheet.GetPageIndex(this) == 0) {
        sheet.EndSheet(wizard::kResultBack);
        return false;
    }
    return true;
}

bool CCellProtocolPage::OnKillActive(CWizardSheet& sheet) {
    if (ValidateChain()) {
        CollectChain();
        return true;
    }
    // The page stays, so it needs its forward buttons again; OnWizardBack may have swapped them
    // away.
    SwapWizardButtons(sheet, true);
    return false;
}

bool CCellProtocolPage::OnWizardFinish(CWizardSheet&) {
    // Finish validates and collects for itself instead of relying on OnKillActive. CollectChain
    // empties the list first, so running both gives no duplicates.
    if (!ValidateChain())
        return false;
    CollectChain();
    return true;
}

int CCellProtocolPage::ApplyToCommand(CProtocolHeaderNode* command) {
    // Returns 1 when the chain was replaced and 0 when the page is unmodified, there is no command
    // or the command kept its protocols. The new nodes come from m_Collected, not m_Chain, so
    // CollectChain must have run after the last edit.
    if (!m_bModified || command == nullptr)
        return 0;
    // Nothing is removed while the command runs: adding the new protocols then would store the
    // old and the new chain one after the other. The old chain stays.
    if (!command->RemoveAllProtocols()) {
        theGlobal.MessageBoxByText(
            FormatResourceString(window_string::kProtocolChainUnchanged, {DisplayName(command->GetName())}),
            MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    INodeDocument* document = command->GetDocument();
    for (const CProtocolInfo& entry : m_Collected) {
        auto node = std::make_unique<CProtocolNode>();
        node->GetInfo().CopyFrom(entry);
        node->SetName(entry.Name);
        if (node->IsLastLayer())
            node->SetIconNumber(1);
        // The move gives up node, so the raw pointer that AttachNodes needs is taken first.
        CCellNodeBase* added = node.get();
        command->AddTail(std::move(node));
        if (document != nullptr)
            document->AttachNodes(added);
    }
    m_Collected.clear();
    // Runs once after the loop, when all the new protocols are in place in their collected order.
    command->BuildProtocolChain();
    // The views saw the old protocols go: a pane that lists the command lists the new ones.
    if (document != nullptr)
        document->UpdateNode(command, HINT_CHILDREN_RELOADED, nullptr);
    return 1;
}

void CCellProtocolPage::ApplyToNode(CCellNodeBase* node) { ApplyToCommand(AsCommand(node)); }

// ---- Start page --------------------------------------------------------------------------------

std::string CCellProtStart::GetShownText() const {
    return m_strStartText.empty() ? LoadResourceString(window_string::kProtocolStartDefault) : m_strStartText;
}

bool CCellProtStart::OnSetActive(CWizardSheet& sheet) {
    sheet.SetWizardButtons(m_bFirstPage ? (wizard::kNext | wizard::kDisabledFinish)
                                        : (wizard::kBack | wizard::kNext | wizard::kDisabledFinish));
    return true;
}

bool CCellProtStart::OnWizardBack(CWizardSheet& sheet) {
    // Back leads to the sheet before this one, not to a page of this sheet, so the sheet ends with
    // kResultBack and false is returned instead of allowing a page turn.
    sheet.EndSheet(wizard::kResultBack);
    return false;
}

bool CCellProtStart::OnWizardNext(CWizardSheet& sheet) {
    // The page that follows can go back to this one, so Back is turned on even when m_bFirstPage
    // had left it off.
    sheet.SetWizardButtons(wizard::kBack | wizard::kNext | wizard::kDisabledFinish);
    return true;
}

// ---- Registration ------------------------------------------------------------------------------

void RegisterCommandPages(CNodePageRegistry& registry) {
    // A setup whose node is null or not a command still yields a page: SetCommand gets null, and
    // OnInitDialog then skips reading the command.
    registry.Register(NodePageKind::CommandHead, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CCellProtHeadPage>();
        page->SetCommand(AsCommand(setup.node));
        return page;
    });
    registry.Register(NodePageKind::CommandPaths, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CProtHeadPathsPage>();
        page->SetCommand(AsCommand(setup.node));
        return page;
    });
    registry.Register(NodePageKind::ProtocolChain, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CCellProtocolPage>();
        page->SetCommand(AsCommand(setup.node));
        page->SetEmptyChainAllowed(setup.emptyChainAllowed);
        return page;
    });
    registry.Register(NodePageKind::ProtocolStart, [](const NodePageSetup& setup) {
        auto page = std::make_unique<CCellProtStart>();
        page->m_strStartText = setup.startText;
        page->m_bFirstPage = setup.firstPage;
        return page;
    });
}
