#pragma once
// The pages of a command's sheets, without their windows: the command page (direction, icon, the
// flags and the remote request text), the paths page (folders, extension lists, backup, error
// log), the protocol chain page (the library offered at the user's protocol list level and the
// command's chain built from it) and the start page in front of the protocols' own pages.
// Their windows (explorer/ui/command_page_windows.h) exchange the controls' values with the public
// members below before and after every button.
//
// The command and paths pages hand their values to the command in one settings step, which the
// command refuses while it runs; the chain page rebuilds the command's protocol children and
// keeps the old chain when the command runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/plugin/protocol_info.h"
#include "explorer/node_pages.h"

class CProtocolHeaderNode;

namespace page_kind {
inline constexpr const char* kCommandHead = "command_head";
inline constexpr const char* kCommandPaths = "command_paths";
inline constexpr const char* kProtocolChain = "protocol_chain";
inline constexpr const char* kProtocolStart = "protocol_start";
}  // namespace page_kind

// ---- Command page ------------------------------------------------------------------------------

class CCellProtHeadPage : public CNodePageModel {
public:
    static constexpr int kDialogId = 192;
    static constexpr int kSendId = 1139;
    static constexpr int kReceiveId = 1140;
    static constexpr int kOtherId = 1141;
    static constexpr int kIconIds[4] = {1270, 1271, 1272, 1273};
    static constexpr int kStartupId = 1154;
    static constexpr int kClientCommandId = 1216;
    static constexpr int kInvisibleId = 1233;
    static constexpr int kSeparatorId = 1234;
    static constexpr int kMachineErrorsId = 1235;
    static constexpr int kRemoteRequestId = 1173;

    std::string GetPageKind() const override { return page_kind::kCommandHead; }
    std::string GetCaption() const override { return "Command"; }

    void SetCommand(CProtocolHeaderNode* command) { m_pCommand = command; }
    // The radio checked for the direction (send, receive, other) and for the icon (0..3; any
    // other icon value checks the default icon and is kept).
    int GetDirectionRadio() const;
    int GetIconRadio() const;

    // A radio chosen, a box clicked or the request text edited.
    void ChooseDirection(int direction);
    void ChooseIcon(int icon);
    void MarkModified() { m_bModified = true; }
    bool IsModified() const { return m_bModified; }

    // Writes all eight values when the page was changed, keeping every other flag bit; false when
    // nothing was written (not changed, or the command runs).
    bool ApplyToCommand(CProtocolHeaderNode* command);
    void ApplyToNode(CCellNodeBase* node) override;

    void OnInitDialog(CWizardSheet& sheet) override;
    bool OnSetActive(CWizardSheet& sheet) override;

    int m_nDirection = 0;  // 0 other, 1 send, 2 receive
    int m_nIcon = 0;
    bool m_bStartup = false;
    bool m_bClientCommand = false;
    bool m_bInvisible = false;
    bool m_bMachineErrors = false;
    bool m_bSeparator = false;
    std::string m_strRemoteRequest;

private:
    CProtocolHeaderNode* m_pCommand = nullptr;
    bool m_bModified = false;
};

// ---- Paths page --------------------------------------------------------------------------------

class CProtHeadPathsPage : public CNodePageModel {
public:
    static constexpr int kDialogId = 195;
    static constexpr int kDefaultDirectoryId = 1177;
    static constexpr int kBrowseDefaultDirectoryId = 1183;
    static constexpr int kDefaultFileId = 1178;
    static constexpr int kBrowseDefaultFileId = 1175;
    static constexpr int kDefaultExtensionsId = 1180;
    static constexpr int kExcludeExtensionsId = 1181;
    static constexpr int kAppendId = 1201;
    static constexpr int kSearchSubdirectoriesId = 1236;
    static constexpr int kSendAllFilesId = 1281;
    static constexpr int kBackupDirectoryId = 1179;
    static constexpr int kBrowseBackupDirectoryId = 1176;
    static constexpr int kBackupExtensionId = 1182;
    static constexpr int kBackupNumId = 1174;
    static constexpr int kErrorLogId = 1172;
    static constexpr int kBrowseErrorLogId = 1184;

    std::string GetPageKind() const override { return page_kind::kCommandPaths; }
    std::string GetCaption() const override { return "Paths"; }

    void SetCommand(CProtocolHeaderNode* command) { m_pCommand = command; }
    bool IsLoaded() const { return m_bLoaded; }

    // True when text may stay as a folder: empty, an existing folder, or a missing one the user
    // chose not to create or that was created. A file of that name, or a folder that could not be
    // created, fails (with its message).
    static bool CheckFolder(const std::string& text);
    // The controls were read back: the number must be one, then the backup directory and (without
    // wildcards) the default directory are checked and emptied when they fail. False keeps the
    // user on the page.
    bool CheckReadValues();

    // Browse actions: the window has read the controls back first, except for the default
    // directory, of which only currentText is taken.
    void OnBrowseBackupDirectory();
    void OnBrowseDefaultDirectory(const std::string& currentText);
    void OnBrowseErrorLog();
    void OnBrowseDefaultFile();

    // Writes every value once the page has been shown (changed or not).
    bool ApplyToCommand(CProtocolHeaderNode* command);
    void ApplyToNode(CCellNodeBase* node) override;

    void OnInitDialog(CWizardSheet& sheet) override;
    bool OnSetActive(CWizardSheet& sheet) override;
    bool OnKillActive(CWizardSheet&) override { return CheckReadValues(); }

    std::string m_strDefaultDirectory;
    std::string m_strDefaultFile;
    std::string m_strDefaultExtensions;
    std::string m_strExcludeExtensions;
    std::string m_strBackupDirectory;
    std::string m_strBackupExtension;
    std::string m_strErrorLog;
    bool m_bAppend = false;
    bool m_bSearchSubdirectories = false;
    bool m_bSendAllFiles = false;
    uint32_t m_nBackupNum = 1;
    // The number box's text as typed (read into m_nBackupNum by CheckReadValues).
    std::string m_strBackupNum = "1";
    // The folder picker (the window installs one): true with the chosen folder.
    std::function<bool(const std::string& initial, std::string* chosen)> m_PickFolder;

private:
    // A file chosen in the file dialog started in the default directory; false on Cancel.
    bool ChooseFile(std::string* path) const;

    CProtocolHeaderNode* m_pCommand = nullptr;
    bool m_bLoaded = false;
};

// ---- Protocol chain page -----------------------------------------------------------------------

// Protocol list levels.
inline constexpr int kProtocolListBasic = 1;
inline constexpr int kProtocolListIntermediate = 2;
inline constexpr int kProtocolListAdvanced = 3;

// A protocol of that object type is offered at the level (any level above 2 offers every type).
bool IsProtocolOffered(int level, uint32_t objectType);
// The list image of a protocol with those layer flags.
int ProtocolLayerImage(uint32_t layerFlags);
// The layer rules: a first layer only at the head, exactly one last layer ending the chain, not
// empty, no entry without layer flags.
bool IsValidProtocolChain(const std::vector<uint32_t>& layerFlags);
// Where Add puts a library entry: after the selected entry, else after the first, else at 0.
int ChainInsertionIndex(int selected, int count);

class CCellProtocolPage : public CNodePageModel {
public:
    static constexpr int kDialogId = 190;
    static constexpr int kLibraryId = 1089;
    static constexpr int kChainId = 1075;
    static constexpr int kAddId = 1090;
    static constexpr int kRemoveId = 1091;
    static constexpr int kUpId = 1092;
    static constexpr int kDownId = 1242;
    // The note under an empty library has no control id of its own; its window carries this name.
    static constexpr const char* kLibraryNoteName = "libraryNote";
    // The image strip (small icons) and the icons on the four buttons.
    static constexpr int kLayerStripId = 2063;
    static constexpr int kAddIconId = 275;
    static constexpr int kRemoveIconId = 274;
    static constexpr int kUpIconId = 270;
    static constexpr int kDownIconId = 269;

    std::string GetPageKind() const override { return page_kind::kProtocolChain; }
    std::string GetCaption() const override { return "Object Manager"; }

    void SetCommand(CProtocolHeaderNode* command) { m_pCommand = command; }
    bool IsModified() const { return m_bModified; }
    // An empty chain passes too (a zip folder needs no connection to a machine).
    void SetEmptyChainAllowed(bool allowed) { m_bEmptyChainAllowed = allowed; }

    // The entries of library offered at level: object type offered, layer flags set, sorted by
    // name (OnInitDialog offers the loaded plug-ins at the user's level).
    void OfferLibrary(const std::vector<CProtocolInfo>& library, int level);
    // The library entries offered and the chain shown, in order.
    const std::vector<CProtocolInfo>& GetLibrary() const { return m_Library; }
    // Why the library offers nothing (no plug-in loaded, or none of the user's level); empty
    // while it offers something.
    const std::string& GetLibraryNote() const { return m_LibraryNote; }
    const std::vector<std::unique_ptr<CProtocolInfo>>& GetChain() const { return m_Chain; }
    int m_nLibrarySelection = -1;
    int m_nChainSelection = -1;

    void OnAdd();
    // Asks first (message 337), also with nothing selected.
    void OnRemove();
    void OnUp();
    void OnDown();
    // The chain shown obeys the layer rules, or is empty where that is allowed; otherwise
    // message 314.
    bool ValidateChain();
    void CollectChain();
    const std::vector<CProtocolInfo>& GetCollected() const { return m_Collected; }

    // Rebuilds the command's protocol children from the collected chain when the page was
    // changed: 1 rebuilt, 0 not changed or refused (the command runs: its chain stays as it is).
    int ApplyToCommand(CProtocolHeaderNode* command);
    void ApplyToNode(CCellNodeBase* node) override;

    void OnInitDialog(CWizardSheet& sheet) override;
    bool OnSetActive(CWizardSheet& sheet) override;
    bool OnKillActive(CWizardSheet& sheet) override;
    bool OnWizardBack(CWizardSheet& sheet) override;
    bool OnWizardFinish(CWizardSheet& sheet) override;

private:
    CProtocolHeaderNode* m_pCommand = nullptr;
    bool m_bModified = false;
    bool m_bEmptyChainAllowed = false;
    std::vector<CProtocolInfo> m_Library;
    std::string m_LibraryNote;
    std::vector<std::unique_ptr<CProtocolInfo>> m_Chain;
    std::vector<CProtocolInfo> m_Collected;

    // The page ends its wizard: forward, Finish takes Next's caption and place and Next (now
    // captioned Finish) is off, so no button that does nothing is offered; back, Back, Next and
    // a disabled Finish.
    static void SwapWizardButtons(CWizardSheet& sheet, bool forward);
};

// ---- Start page --------------------------------------------------------------------------------

class CCellProtStart : public CNodePageModel {
public:
    static constexpr int kDialogId = 260;
    static constexpr int kTextId = 1265;
    static constexpr int kNoticeId = 2500;

    std::string GetPageKind() const override { return page_kind::kProtocolStart; }
    std::string GetCaption() const override { return "Properties"; }

    // The centred text: the start text, or the default when that is empty.
    std::string GetShownText() const;

    bool OnSetActive(CWizardSheet& sheet) override;
    // Back ends the whole sheet with the Back result: its caller shows the sheet before it.
    bool OnWizardBack(CWizardSheet& sheet) override;
    bool OnWizardNext(CWizardSheet& sheet) override;

    std::string m_strStartText;
    bool m_bFirstPage = false;
};

class CNodePageRegistry;
// Registers the four pages above with a page registry.
void RegisterCommandPages(CNodePageRegistry& registry);
