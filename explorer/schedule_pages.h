#pragma once
// The pages of a schedule's and a schedule file's sheets, without their windows. The schedule
// page chooses where the schedule keeps its files: a directory, or a schedule of a schedule
// database file (opened, or created on request, with its password); on Next it opens or creates
// the database and the schedule, then writes the settings into the schedule. The schedule file
// page edits one file's command, status, copies and send options, written on Finish.
//
// The schedule database is held only while Next runs: every way out of Next lets it go, so no
// file stays open while the page waits for the user. The page's copy of the password is wiped
// when the page ends.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "explorer/node_pages.h"

class CScheduleConnection;
class CScheduleFileNode;
class CScheduleNode;

namespace page_kind {
inline constexpr const char* kSchedule = "schedule";
inline constexpr const char* kScheduleFile = "schedule_file";
}  // namespace page_kind

// The schedule database files the Browse button offers (the SQLite files of our own layout).
inline constexpr const char* kScheduleDatabaseExtension = "zsdb";

// ---- Schedule page -----------------------------------------------------------------------------

class CSchedulePropPage : public CNodePageModel {
public:
    static constexpr int kDialogId = 604;
    static constexpr int kDirectoryId = 1217;
    static constexpr int kBrowseDirectoryId = 1218;
    static constexpr int kScheduleId = 1219;
    static constexpr int kDatabaseId = 1220;
    static constexpr int kBrowseDatabaseId = 1221;
    static constexpr int kUseDatabaseId = 1278;
    static constexpr int kPasswordId = 1123;

    CSchedulePropPage();
    ~CSchedulePropPage() override;

    std::string GetPageKind() const override { return page_kind::kSchedule; }
    std::string GetCaption() const override { return "Schedule"; }

    void SetSchedule(CScheduleNode* schedule) { m_pNode = schedule; }
    CScheduleNode* GetSchedule() const { return m_pNode; }

    void OnInitDialog(CWizardSheet& sheet) override;
    // Next only: the settings are written by Next, so Finish waits for the name page.
    bool OnSetActive(CWizardSheet& sheet) override;
    // Opens or creates the database and the schedule, writes the node; false keeps the page.
    bool OnWizardNext(CWizardSheet& sheet) override;

    // The required fields are there (else their message is shown).
    bool Validate();
    // Which controls are enabled under the check box and the lock.
    bool IsLocked() const { return m_bLocked; }
    bool IsDatabaseEnabled() const { return m_bUseDatabase && !m_bLocked; }
    bool IsDirectoryEnabled() const { return !m_bUseDatabase; }
    bool IsUseDatabaseEnabled() const { return !m_bLocked; }

    // Directory Browse: the folder picker (the window installs it) starting at the directory.
    void OnBrowseDirectory();
    // Database Browse: an open-file dialog for schedule database files.
    void OnBrowseDatabase();

    // The password box's text (the previous copy is wiped).
    void SetPassword(const std::string& password);
    const std::string& GetPassword() const { return m_strPassword; }
    // While a connection is held (only inside Next).
    bool HasConnection() const { return m_pConnection != nullptr; }

    std::string m_strDirectory;
    bool m_bUseDatabase = false;
    std::string m_strSchedule;
    std::string m_strDatabase;
    // The folder picker: true with the chosen folder.
    std::function<bool(const std::string& initial, std::string* chosen)> m_PickFolder;

private:
    bool RunDatabaseSteps();
    bool CreateConnection();
    void ReleaseConnection();
    // The failure message with its argument, then the database's own message.
    static void ReportFailure(const std::string& text, const std::string& serverMessage);
    void WriteToNode();

    CScheduleNode* m_pNode = nullptr;
    std::unique_ptr<CScheduleConnection> m_pConnection;
    std::string m_strPassword;
    std::string m_strInitialDatabase;
    std::string m_strInitialSchedule;
    bool m_bLocked = false;
};

// ---- Schedule file page ------------------------------------------------------------------------

class CScheduleFilePropPage : public CNodePageModel {
public:
    static constexpr int kDialogId = 600;
    static constexpr int kFileNameId = 1220;
    static constexpr int kCommandListId = 1221;
    static constexpr int kStatusListId = 1213;
    static constexpr int kSendForeverId = 1271;
    static constexpr int kOncePerRequestId = 1272;
    static constexpr int kCopiesId = 1222;
    static constexpr int kRemoveWhenCompleteId = 1230;

    std::string GetPageKind() const override { return page_kind::kScheduleFile; }
    std::string GetCaption() const override { return "Schedule File"; }

    void SetScheduleFile(CScheduleFileNode* file);
    CScheduleFileNode* GetScheduleFile() const { return m_pFileNode; }

    void OnInitDialog(CWizardSheet& sheet) override;
    bool OnSetActive(CWizardSheet& sheet) override;
    bool OnWizardBack(CWizardSheet&) override { return ReadControls(); }
    bool OnWizardNext(CWizardSheet&) override { return ReadControls(); }
    bool OnWizardFinish(CWizardSheet&) override { return ReadControls(); }

    // "Send this file forever" changed: copies 0 while it is set.
    void OnSendForever();
    bool IsCopiesEnabled() const { return !m_bSendForever; }
    // Status and command from the lists' selections; true.
    bool ReadControls();
    // Writes the page into file (nothing without one); the sent count starts again at 0.
    void ApplyToScheduleFile(CScheduleFileNode* file);
    void ApplyToNode(CCellNodeBase* node) override;

    // The status list's texts: Hold, Pending, Completed.
    static std::vector<std::string> StatusTexts();
    const std::vector<std::string>& GetCommands() const { return m_Commands; }
    int GetStatus() const { return m_nStatus; }
    const std::string& GetCommand() const { return m_strCommand; }

    std::string m_strFileName;
    int m_nStatusSelection = 1;    // item of the status list; -1 none
    int m_nCommandSelection = -1;  // item of the command list; -1 none
    int m_nCopies = 0;
    bool m_bRemoveWhenComplete = true;
    bool m_bSendForever = false;
    bool m_bOncePerRequest = false;

private:
    CScheduleFileNode* m_pFileNode = nullptr;
    bool m_bFinishOnly = true;
    int m_nStatus = 0;
    std::string m_strCommand;
    std::vector<std::string> m_Commands;
};
