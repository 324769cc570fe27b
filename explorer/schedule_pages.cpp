/*
 * Runs the logic behind two wizard pages, one that links a schedule to a directory or a database
 * and one that edits a single scheduled file. Both load their fields from the node in OnInitDialog
 * and touch the node again only on the way out. The schedule page does its work in OnWizardNext:
 * it validates, opens or creates the storage through a short-lived connection, writes the node,
 * then locks itself. The file page first turns list selections into values in ReadControls, and
 * ApplyToNode writes those values, so ReadControls has to run before it.
 */
#include "explorer/schedule_pages.h"

#include "celltree/file_dialog.h"
#include "celltree/schedules/schedule_database.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/machine/machine_command.h"
#include "engine/machine/machine_node.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "security/security_items.h"

namespace {

// These three name the status list's items and are loaded in this order by StatusTexts; the order
// has to match kStatusOfItem, which is indexed by the same item number.
constexpr uint32_t kStrHold = 502;
constexpr uint32_t kStrPending = 503;
constexpr uint32_t kStrCompleted = 504;
constexpr uint32_t kStrSelectValidDirectory = 20160;
constexpr uint32_t kStrDatabaseRequired = 61446;
constexpr uint32_t kStrScheduleRequired = 61447;
constexpr uint32_t kStrDirectoryRequired = 61448;
constexpr uint32_t kStrCreateDatabaseQuestion = 61449;
constexpr uint32_t kStrUseScheduleQuestion = 61450;
constexpr uint32_t kStrCannotCreateDatabase = 61451;
constexpr uint32_t kStrCannotCreateSchedule = 61452;
constexpr uint32_t kStrCannotOpenDatabase = 61453;

// Status codes of the status list's items, in order.
constexpr int kStatusOfItem[] = {2, 3, 4};

// The views may point at temporaries such as a DisplayName result, which live until the calling
// expression ends; the returned string owns its text, so it can be kept.
std::string Filled(uint32_t id, std::initializer_list<std::string_view> args) { return FormatResourceString(id, args); }

}  // namespace

// ---- Schedule page -----------------------------------------------------------------------------

CSchedulePropPage::CSchedulePropPage() = default;

// Defined here because the header only forward-declares CScheduleConnection, and the unique_ptr
// needs the full type to delete it.
CSchedulePropPage::~CSchedulePropPage() {
    ReleaseConnection();
    WipeString(m_strPassword);
}

// The equality test also covers a caller passing the page's own GetPassword() reference: without
// it, the wipe would destroy the argument before it is copied.
void CSchedulePropPage::SetPassword(const std::string& password) {
    if (password == m_strPassword)
        return;
    WipeString(m_strPassword);
    m_strPassword = password;
}

void CSchedulePropPage::OnInitDialog(CWizardSheet&) {
    if (m_pNode == nullptr)
        return;
    m_bUseDatabase = m_pNode->IsDatabaseLinked();
    if (m_bUseDatabase) {
        m_strDatabase = m_pNode->GetDatabaseFile();
        SetPassword(m_pNode->GetPassword());
        m_strSchedule = m_pNode->GetScheduleName();
        m_strDirectory.clear();
    } else {
        m_strDatabase.clear();
        SetPassword({});
        m_strSchedule.clear();
        m_strDirectory = m_pNode->GetDirectory();
    }
    // Locked means the schedule already has storage. A new schedule has both strings empty and
    // stays unlocked; one with a directory or a database file starts locked, which disables the
    // database choice.
    m_bLocked = !(m_strDirectory.empty() && m_strDatabase.empty());
    // The baseline for RunDatabaseSteps: on a locked page, only a difference from these two values
    // brings up the question about using the schedule.
    m_strInitialDatabase = m_strDatabase;
    m_strInitialSchedule = m_strSchedule;
}

bool CSchedulePropPage::OnSetActive(CWizardSheet& sheet) {
    sheet.SetWizardButtons(wizard::kNext | wizard::kDisabledFinish);
    return true;
}

// Checks only that the fields are filled and stops at the first gap, so one message shows at a
// time. Whether the directory exists is tested later, in OnWizardNext.
bool CSchedulePropPage::Validate() {
    if (m_bUseDatabase) {
        if (m_strDatabase.empty()) {
            theGlobal.MessageBoxById(kStrDatabaseRequired, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        if (m_strSchedule.empty()) {
            theGlobal.MessageBoxById(kStrScheduleRequired, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        return true;
    }
    if (m_strDirectory.empty()) {
        theGlobal.MessageBoxById(kStrDirectoryRequired, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

void CSchedulePropPage::OnBrowseDirectory() {
    // A separate string receives the choice, so a cancelled picker can't disturb the current
    // directory.
    std::string chosen;
    if (m_PickFolder && m_PickFolder(m_strDirectory, &chosen))
        m_strDirectory = chosen;
}

void CSchedulePropPage::OnBrowseDatabase() {
    FileDialogOptions options;
    options.defaultExtension = kScheduleDatabaseExtension;
    // OFN_FILEMUSTEXIST is not asked for here; a path with no file behind it is dealt with on
    // Next, where RunDatabaseSteps offers to create the database.
    options.flags = OFN_LONGNAMES | OFN_HIDEREADONLY;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    dialog->SetFilterExtensions({kScheduleDatabaseExtension}, false);
    if (dialog->DoModal() != IDOK)
        return;
    const std::string path = dialog->GetPathName();
    if (!path.empty())
        m_strDatabase = path;
}

bool CSchedulePropPage::CreateConnection() {
    if (!m_pConnection)
        m_pConnection = std::make_unique<CScheduleConnection>();
    return m_pConnection != nullptr;
}

void CSchedulePropPage::ReleaseConnection() {
    if (!m_pConnection)
        return;
    m_pConnection->ReleaseAll();  // closes the database file
    m_pConnection.reset();
}

// Callers release the connection first, so the database isn't held while these boxes wait for an
// answer.
void CSchedulePropPage::ReportFailure(const std::string& text, const std::string& serverMessage) {
    theGlobal.MessageBoxByText(text, MB_OK | MB_ICONEXCLAMATION);
    if (!serverMessage.empty())
        theGlobal.MessageBoxByText(serverMessage, MB_OK | MB_ICONEXCLAMATION);
}

// Every false return leaves no connection held. A true return may still leave one open, and
// OnWizardNext then releases it. The schedule's GUID is the only thing written to the node here;
// the other settings follow in WriteToNode.
bool CSchedulePropPage::RunDatabaseSteps() {
    if (!CreateConnection())
        return false;
    int32_t code = 0;
    std::string message;
    if (CScheduleConnection::FileExists(m_strDatabase)) {
        if (!m_pConnection->OpenDatabase(m_strDatabase, m_strPassword, &code, &message)) {
            ReleaseConnection();
            ReportFailure(Filled(kStrCannotOpenDatabase, {DisplayName(m_strDatabase)}), message);
            return false;
        }
    } else {
        // Nothing is held while the question waits.
        ReleaseConnection();
        const int answer = theGlobal.MessageBoxByText(Filled(kStrCreateDatabaseQuestion, {DisplayName(m_strDatabase)}),
                                                      MB_YESNOCANCEL | MB_ICONQUESTION);
        // No and Cancel both keep the user on the page with nothing created.
        if (answer != IDYES)
            return false;
        CreateConnection();
        if (!m_pConnection->CreateDatabase(m_strDatabase, m_strPassword, &code, &message)) {
            ReleaseConnection();
            ReportFailure(Filled(kStrCannotCreateDatabase, {DisplayName(m_strDatabase)}), message);
            return false;
        }
    }
    m_strDirectory.clear();
    if (m_bLocked) {
        if (m_strSchedule != m_strInitialSchedule || m_strDatabase != m_strInitialDatabase) {
            // The database is let go before the question: the page holds no file while it waits.
            ReleaseConnection();
            if (theGlobal.MessageBoxByText(Filled(kStrUseScheduleQuestion, {DisplayName(m_strSchedule)}),
                                           MB_YESNO | MB_ICONQUESTION) != IDYES)
                return false;
        }
        return true;
    }
    // A schedule of that name already in the database is linked after the user agrees; any
    // other is created.
    if (m_pConnection->FindScheduleByName(m_strSchedule, &code, &message)) {
        // Read before the release, because ReleaseConnection destroys the object that holds the
        // GUID.
        const CGuid existing = m_pConnection->GetScheduleGuid();
        ReleaseConnection();
        if (theGlobal.MessageBoxByText(Filled(kStrUseScheduleQuestion, {DisplayName(m_strSchedule)}),
                                       MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
        if (m_pNode != nullptr)
            m_pNode->SetGuid(existing);
        return true;
    }
    // Drops whatever the lookup may have left, so that it can't appear as the reason for a failed
    // creation.
    message.clear();
    if (!m_pConnection->CreateSchedule(m_strSchedule, &code, &message)) {
        ReleaseConnection();
        // The database's own reason fills the brackets, once; without one there are no brackets.
        std::string text = Filled(kStrCannotCreateSchedule, {DisplayName(m_strSchedule), message});
        if (message.empty() && text.size() >= 3 && text.compare(text.size() - 3, 3, " []") == 0)
            text.resize(text.size() - 3);
        theGlobal.MessageBoxByText(text, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (m_pNode != nullptr)
        m_pNode->SetGuid(m_pConnection->GetScheduleGuid());
    m_pConnection->CloseDatabase(&code, &message);
    return true;
}

bool CSchedulePropPage::OnWizardNext(CWizardSheet&) {
    if (!Validate())
        return false;
    if (m_bUseDatabase) {
        if (!RunDatabaseSteps())
            return false;
    } else {
        if (!IsDirectory(m_strDirectory)) {
            theGlobal.MessageBoxById(kStrSelectValidDirectory, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        // Mirrors the clearing of the directory in RunDatabaseSteps: the node ends up with either
        // a directory or a database file, not both.
        m_strDatabase.clear();
    }
    ReleaseConnection();
    WriteToNode();
    // The schedule has its storage now: coming back to this page is editing it, not making it
    // again (a second Next would otherwise try to create the same schedule once more).
    m_bLocked = true;
    m_strInitialDatabase = m_strDatabase;
    m_strInitialSchedule = m_strSchedule;
    return true;
}

// Called only after the storage steps have succeeded, so a refused or failed Next leaves these
// node settings as they were.
void CSchedulePropPage::WriteToNode() {
    if (m_pNode == nullptr)
        return;
    m_pNode->SetDatabaseLinked(m_bUseDatabase);
    m_pNode->SetDatabaseFile(m_strDatabase);
    m_pNode->SetPassword(m_strPassword);
    m_pNode->SetDirectory(m_strDirectory);
    m_pNode->SetScheduleName(m_strSchedule);
}

// ---- Schedule file page ------------------------------------------------------------------------

std::vector<std::string> CScheduleFilePropPage::StatusTexts() {
    return {LoadResourceString(kStrHold), LoadResourceString(kStrPending), LoadResourceString(kStrCompleted)};
}

void CScheduleFilePropPage::SetScheduleFile(CScheduleFileNode* file) {
    m_pFileNode = file;
    m_bFinishOnly = true;
}

void CScheduleFilePropPage::OnInitDialog(CWizardSheet&) {
    // Item 1 (Pending) also stays selected for a status code the switch below doesn't know.
    m_nStatusSelection = 1;
    if (m_pFileNode == nullptr)
        return;
    GetFileNameFromPath(m_pFileNode->GetPath(), m_strFileName);
    m_nCopies = m_pFileNode->GetCopies();
    const int flags = m_pFileNode->GetFlags();
    m_bOncePerRequest = (flags & kScheduleFlagOncePerRequest) != 0;
    m_bSendForever = (flags & kScheduleFlagSendForever) != 0;
    m_bRemoveWhenComplete = m_pFileNode->GetRemoveWhenComplete() != 0;
    if (m_bSendForever)
        m_nCopies = 0;
    // Five stored codes fold into three items, and ReadControls maps back through kStatusOfItem. A
    // file stored with 1 shows as Pending (item 1) and is written back as 3; one stored with 0
    // shows as Completed (item 2) and is written back as 4.
    switch (m_pFileNode->GetStatus()) {
    case 0:
    case 4: m_nStatusSelection = 2; break;
    case 1:
    case 3: m_nStatusSelection = 1; break;
    case 2: m_nStatusSelection = 0; break;
    default: break;
    }
    // Emptied first so that a second initialisation doesn't list the commands twice.
    m_Commands.clear();
    m_nCommandSelection = -1;
    CMachineNode* machine = nullptr;
    // Climbs through any folders in between and stops at the nearest machine; without one, the
    // command list stays empty.
    for (CCellNodeBase* up = m_pFileNode->GetParent(); up != nullptr && machine == nullptr; up = up->GetParent())
        machine = dynamic_cast<CMachineNode*>(up);
    if (machine == nullptr)
        return;
    for (NodePosition pos = machine->GetHeadPosition(); pos;) {
        CCellNodeBase* child = machine->GetNext(pos);
        if (child == nullptr || !child->IsTask())
            continue;
        const IMachineCommand* command = AsMachineCommand(child);
        if (command != nullptr && command->GetFlags2() == 1)
            continue;  // "Command invisible"
        m_Commands.push_back(child->GetName());
    }
    if (m_Commands.empty())
        return;
    // The first command is the fallback when the stored name matches none in the list. With
    // duplicate names, the first match wins.
    m_nCommandSelection = 0;
    const std::string name = m_pFileNode->GetCommandName();
    for (size_t i = 0; i < m_Commands.size(); ++i)
        if (m_Commands[i] == name) {
            m_nCommandSelection = static_cast<int>(i);
            break;
        }
}

bool CScheduleFilePropPage::OnSetActive(CWizardSheet& sheet) {
    sheet.SetWizardButtons(m_bFinishOnly ? wizard::kFinish : (wizard::kBack | wizard::kNext | wizard::kDisabledFinish));
    return true;
}

void CScheduleFilePropPage::OnSendForever() {
    if (m_bSendForever)
        m_nCopies = 0;
}

bool CScheduleFilePropPage::ReadControls() {
    // Item 0 gives 2, item 1 gives 3 and item 2 gives 4; a selection outside 0 to 2, such as -1
    // for none, gives 0.
    m_nStatus = m_nStatusSelection >= 0 && m_nStatusSelection < 3 ? kStatusOfItem[m_nStatusSelection] : 0;
    if (!m_Commands.empty()) {
        const int item = m_nCommandSelection >= 0 && m_nCommandSelection < static_cast<int>(m_Commands.size())
                             ? m_nCommandSelection
                             : 0;
        m_strCommand = m_Commands[static_cast<size_t>(item)];
    }
    return true;
}

void CScheduleFilePropPage::ApplyToScheduleFile(CScheduleFileNode* file) {
    if (file == nullptr)
        return;
    int flags = 0;
    // Sending forever overrides the page's other choices: copies become 0 and removal on
    // completion is switched off, in the page's own fields as well as in the file. Once per
    // request can still be combined with it.
    if (m_bSendForever) {
        flags = kScheduleFlagSendForever;
        m_nCopies = 0;
        m_bRemoveWhenComplete = false;
    }
    if (m_bOncePerRequest)
        flags |= kScheduleFlagOncePerRequest;
    file->SetFlags(flags);
    file->SetRemoveWhenComplete(m_bRemoveWhenComplete ? 1 : 0);
    file->SetCopies(m_nCopies);
    file->SetSentCount(0);
    file->SetStatus(m_nStatus);
    file->SetCommandName(m_strCommand);
}

void CScheduleFilePropPage::ApplyToNode(CCellNodeBase* node) {
    // A node of another type casts to null, which ApplyToScheduleFile ignores.
    ApplyToScheduleFile(dynamic_cast<CScheduleFileNode*>(node));
}
