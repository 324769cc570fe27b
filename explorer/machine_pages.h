#pragma once
// The pages of a machine's sheet, without their windows: the machine page (its remote-command
// strings, send delay, directory-list format and log file) and the two message pages (which
// transfer results answer the machine with an NC text, and those texts). The machine page writes
// into the machine each time it is left, so what was confirmed there stays even when the sheet
// is cancelled later; the message pages edit the sheet's working copies of the two message maps,
// which reach the machine only on Finish.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/machine/machine_node.h"
#include "explorer/node_pages.h"
#include "foundation/message_tables.h"

namespace page_kind {
inline constexpr const char* kMachine = "machine";
inline constexpr const char* kMachineError = "machine_error";
inline constexpr const char* kMachineUserError = "machine_user_error";
}  // namespace page_kind

// ---- Machine page ------------------------------------------------------------------------------

class CMachinePropPage : public CNodePageModel {
public:
    static constexpr int kDialogId = 196;
    static constexpr int kMessageStartId = 1269;
    static constexpr int kMessageEndId = 1124;
    static constexpr int kCommentStartId = 1185;
    static constexpr int kCommentEndId = 1184;
    static constexpr int kParaDelimiterId = 1191;
    static constexpr int kLineNumberCharId = 1192;
    static constexpr int kCancelId = 1189;
    static constexpr int kDelayId = 1190;
    static constexpr int kMultipleTasksId = 1215;
    static constexpr int kDirFormatId = 1193;
    static constexpr int kErrLogFileId = 1194;
    static constexpr int kBrowseId = 1294;

    std::string GetPageKind() const override { return page_kind::kMachine; }
    std::string GetCaption() const override { return "Machine"; }

    void SetMachineNode(CMachineNode* machine) { m_pMachine = machine; }
    CMachineNode* GetMachineNode() const { return m_pMachine; }

    // Loads every member from the machine (the escaped ones in their display form).
    void OnInitDialog(CWizardSheet& sheet) override;
    bool OnSetActive(CWizardSheet& sheet) override;
    // Refuses a delimiter holding CR or LF and a delay that is no unsigned number (the page
    // stays, nothing is stored); otherwise stores the members into the machine.
    bool OnKillActive(CWizardSheet& sheet) override;
    // Stores the members into machine (nothing without one); false when the machine refused
    // (a command of it runs).
    bool ApplyToMachineNode(CMachineNode* machine) const;
    void ApplyToNode(CCellNodeBase* node) override;
    // Browse: an open-file dialog starting at the log file's text; a confirmed choice becomes it.
    void OnBrowse();

    // Exchanged with the controls, as shown.
    std::string m_strMessageStart;
    std::string m_strMessageEnd;
    std::string m_strCommentStart;
    std::string m_strCommentEnd;
    std::string m_strParaDelimiter;
    std::string m_strLineNumberChar;
    std::string m_strCancel;
    std::string m_strDelay;  // digits of an unsigned 32-bit number
    bool m_bMultipleTasks = false;
    std::string m_strDirFormat;
    std::string m_strErrLogFile;

private:
    CMachineNode* m_pMachine = nullptr;
};

// An unsigned 32-bit number written in decimal digits only.
bool ParseUnsigned32(const std::string& text, uint32_t* value);

// ---- Message Manager page ----------------------------------------------------------------------

// A row of the message lists: the result's name and which table entry it is.
struct MessageRow {
    std::string text;
    MESSAGECODEITEM item;
};

class CMachineErrorPage : public CNodePageModel {
public:
    static constexpr int kDialogId = 264;
    static constexpr int kLibraryListId = 1252;
    static constexpr int kCurrentListId = 1253;
    static constexpr int kAddId = 1254;
    static constexpr int kRemoveId = 1091;
    static constexpr int kAddAllId = 1092;
    static constexpr int kRemoveAllId = 1093;
    // Pictures of the four buttons and of every list row.
    static constexpr uint32_t kAddIconId = 275;
    static constexpr uint32_t kRemoveIconId = 274;
    static constexpr uint32_t kAddAllIconId = 320;
    static constexpr uint32_t kRemoveAllIconId = 321;
    static constexpr uint32_t kMessageImageId = 292;

    std::string GetPageKind() const override { return page_kind::kMachineError; }
    std::string GetCaption() const override { return "Message Manager"; }

    void SetMessageMaps(CMachineNode* machine, CMachineMessageMap* fileErrors, CMachineMessageMap* receiveResults);

    // The prefix and suffix of default messages, from the machine's strings.
    void OnInitDialog(CWizardSheet& sheet) override;
    // Both lists rebuilt from the tables and the maps.
    bool OnSetActive(CWizardSheet& sheet) override;
    // The lists are emptied; the maps are the only lasting state.
    bool OnKillActive(CWizardSheet& sheet) override;

    // Rows by index into the lists; -1 (no focused row) does nothing.
    void OnAddMessage(int libraryRow);
    void OnRemoveMessage(int currentRow);
    void OnAddAllMessages();
    void OnRemoveAllMessages();

    void FillLibraryList();
    void FillCurrentList();
    void ClearMessageLists();
    const std::vector<MessageRow>& GetLibrary() const { return m_Library; }
    const std::vector<MessageRow>& GetCurrent() const { return m_Current; }

    // Prefix + the name in upper case + suffix.
    std::string MakeDefaultMessage(const std::string& name) const;

private:
    CMachineMessageMap* MapOf(const MESSAGECODEITEM& item) const;

    CMachineNode* m_pMachine = nullptr;
    CMachineMessageMap* m_pFileErrors = nullptr;
    CMachineMessageMap* m_pReceiveResults = nullptr;
    std::string m_strPrefix;
    std::string m_strSuffix;
    std::vector<MessageRow> m_Library;
    std::vector<MessageRow> m_Current;
};

// Sorts rows by name without regard to case.
void SortMessageRows(std::vector<MessageRow>& rows);

// ---- Format Message page -----------------------------------------------------------------------

class CMachineUserErrorPage : public CNodePageModel {
public:
    static constexpr int kDialogId = 265;
    static constexpr int kNameId = 1255;
    static constexpr int kTextId = 1256;

    std::string GetPageKind() const override { return page_kind::kMachineUserError; }
    std::string GetCaption() const override { return "Format Message"; }

    void SetMessageMaps(CMachineMessageMap* fileErrors, CMachineMessageMap* receiveResults);

    void OnInitDialog(CWizardSheet& sheet) override;
    // Shows the first chosen message coming from the page before, the last one coming back from
    // the page after.
    bool OnSetActive(CWizardSheet& sheet) override;
    // Store the text, then the next (previous) chosen message; true (change pages) past the end.
    bool OnWizardNext(CWizardSheet& sheet) override;
    bool OnWizardBack(CWizardSheet& sheet) override;

    // Table indexes of the shown message; -1 none (at most one of them is 0 or more).
    int GetFileErrorIndex() const { return m_nFileError; }
    int GetReceiveResultIndex() const { return m_nReceiveResult; }
    bool IsTextEnabled() const { return m_bTextEnabled; }

    std::string m_strName;
    std::string m_strText;

private:
    bool BothMapsEmpty() const;
    // The message at index of its table when its map holds it (its text loaded); false otherwise.
    bool LoadFileError(int index);
    bool LoadReceiveResult(int index);
    void Show(int fileError, int receiveResult);
    void StoreText();

    CMachineMessageMap* m_pFileErrors = nullptr;
    CMachineMessageMap* m_pReceiveResults = nullptr;
    int m_nFileError = -1;
    int m_nReceiveResult = -1;
    bool m_bForward = false;  // the user came back from the page after
    bool m_bTextEnabled = true;
};
