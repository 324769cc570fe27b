/*
 * Holds the logic behind three wizard pages that edit a machine's settings and its error messages.
 * The first page loads the machine's settings into text fields and writes them back when it is
 * left. The second reads those stored settings to build a default text for each code the user
 * picks, and keeps the texts in two maps handed in by the caller, one for file errors and one for
 * receive results. The third steps through the codes present in its two maps with Next and Back,
 * so their texts can be edited one at a time. The row lists are rebuilt from the code tables and
 * the maps whenever the second page is shown; the maps hold the lasting state.
 */
#include "explorer/machine_pages.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "celltree/file_dialog.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"

namespace {

constexpr uint32_t kStrNoCrLfDelimiter = 20150;
constexpr uint32_t kStrMessageExists = 550;
constexpr uint32_t kStrNoMessageChosen = 551;
// The text of the framework's number check of the send delay.

std::string Upper(std::string text) {
    // The cast to unsigned char matters: toupper is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The counts and codes are taken as int so that the loops below can run down past 0 and -1 can
// stand for no index.
int FileErrorCount() { return static_cast<int>(GetFileErrorCount()); }
int ReceiveResultCount() { return static_cast<int>(GetReceiveResultCount()); }
int FileErrorCodeAt(int index) { return static_cast<int>(GetFileErrorCode(static_cast<uint32_t>(index))); }
int ReceiveResultCodeAt(int index) { return static_cast<int>(GetReceiveResultCode(static_cast<uint32_t>(index))); }

// A map that was not given holds no code, so a true result also means the map may be dereferenced.
bool Holds(const CMachineMessageMap* map, int code) {
    return map != nullptr && map->count(static_cast<uint32_t>(code)) != 0;
}

}  // namespace

// ---- Helpers -----------------------------------------------------------------------------------

bool ParseUnsigned32(const std::string& text, uint32_t* value) {
    // Ten digits are enough for 4294967295 and keep the sum below far from overflowing 64 bits.
    // Leading zeros count towards the ten. On failure value is left untouched.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still be too many for the result: 4294967295 passes, 4294967296 is refused.
    if (number > std::numeric_limits<uint32_t>::max())
        return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// ---- Machine page ------------------------------------------------------------------------------

void CMachinePropPage::OnInitDialog(CWizardSheet&) {
    if (m_pMachine == nullptr)
        return;
    const MachineSettings settings = m_pMachine->GetSettings();
    // Only the start, end, delimiter and directory format strings are shown escaped;
    // ApplyToMachineNode unescapes the same four. The other strings pass unchanged both ways, so a
    // field moved from one group to the other must be changed in both methods.
    m_strMessageStart = EscapedControlString(settings.MessageStart, false);
    m_strMessageEnd = EscapedControlString(settings.MessageEnd, false);
    m_strCommentStart = settings.CommentStart;
    m_strCommentEnd = settings.CommentEnd;
    m_strParaDelimiter = EscapedControlString(settings.ParaDelimiter, true);
    m_strLineNumberChar = settings.LineNumberChar;
    m_strCancel = settings.CancelKeyword;
    m_strDelay = std::to_string(settings.Delay);
    m_bMultipleTasks = settings.MultipleTasks != 0;
    m_strDirFormat = EscapedControlString(settings.DirFormat, true);
    m_strErrLogFile = settings.ErrLogFile;
}

bool CMachinePropPage::OnSetActive(CWizardSheet& sheet) {
    sheet.SetWizardButtons(wizard::kNext | wizard::kDisabledFinish);
    return true;
}

bool CMachinePropPage::OnKillActive(CWizardSheet&) {
    // Both checks come before anything is stored: a refused page leaves the machine's settings as
    // they were.
    uint32_t delay = 0;
    if (!ParseUnsigned32(m_strDelay, &delay)) {
        theGlobal.MessageBoxByText(LoadResourceString(window_string::kUnsignedNumberWanted),
                                   MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The check needs the unescaped text, since a line break typed as an escape sequence contains
    // no CR or LF character yet.
    const std::string delimiter = UnescapedControlString(m_strParaDelimiter);
    if (delimiter.find_first_of("\r\n") != std::string::npos) {
        theGlobal.MessageBoxById(kStrNoCrLfDelimiter, MB_OK);
        return false;
    }
    ApplyToMachineNode(m_pMachine);
    return true;
}

bool CMachinePropPage::ApplyToMachineNode(CMachineNode* machine) const {
    if (machine == nullptr)
        return false;
    // Starts from the machine's present settings, so whatever this page does not edit keeps its
    // value.
    MachineSettings settings = machine->GetSettings();
    settings.MessageStart = UnescapedControlString(m_strMessageStart);
    settings.MessageEnd = UnescapedControlString(m_strMessageEnd);
    settings.ParaDelimiter = UnescapedControlString(m_strParaDelimiter);
    settings.DirFormat = UnescapedControlString(m_strDirFormat);
    settings.CommentStart = m_strCommentStart;
    settings.CommentEnd = m_strCommentEnd;
    settings.CancelKeyword = m_strCancel;
    settings.LineNumberChar = m_strLineNumberChar;
    settings.ErrLogFile = m_strErrLogFile;
    uint32_t delay = 0;
    // OnKillActive has already refused a bad number, but ApplyToNode comes here without that
    // check; the delay then stays what it was.
    if (ParseUnsigned32(m_strDelay, &delay))
        settings.Delay = delay;
    settings.MultipleTasks = m_bMultipleTasks ? 1 : 0;
    return machine->ApplySettings(settings);
}

// A node that is not a machine becomes null in the cast, and ApplyToMachineNode leaves null alone.
void CMachinePropPage::ApplyToNode(CCellNodeBase* node) { ApplyToMachineNode(dynamic_cast<CMachineNode*>(node)); }

void CMachinePropPage::OnBrowse() {
    FileDialogOptions options;
    options.flags = OFN_LONGNAMES | OFN_HIDEREADONLY;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    dialog->SetInitialDir(m_strErrLogFile);
    if (dialog->DoModal() == IDOK)
        m_strErrLogFile = dialog->GetPathName();
}

// ---- Message Manager page ----------------------------------------------------------------------

void SortMessageRows(std::vector<MessageRow>& rows) {
    // Letter case does not count in the order. Being stable, the sort leaves rows with equal texts
    // in the order they were added.
    std::stable_sort(rows.begin(), rows.end(), [](const MessageRow& a, const MessageRow& b) {
        return ToLowerAscii(a.text) < ToLowerAscii(b.text);
    });
}

void CMachineErrorPage::SetMessageMaps(CMachineNode* machine, CMachineMessageMap* fileErrors,
                                       CMachineMessageMap* receiveResults) {
    // The maps are kept by pointer: adding and removing messages changes the caller's maps at
    // once, and they must outlive their use here.
    m_pMachine = machine;
    m_pFileErrors = fileErrors;
    m_pReceiveResults = receiveResults;
}

void CMachineErrorPage::OnInitDialog(CWizardSheet&) {
    if (m_pMachine == nullptr)
        return;
    // The machine page has stored its strings by now (it is left before this page shows).
    const MachineSettings settings = m_pMachine->GetSettings();
    // The suffix mirrors the prefix, so the comment marks end up inside the message marks.
    m_strPrefix = settings.MessageStart + settings.CommentStart;
    m_strSuffix = settings.CommentEnd + settings.MessageEnd;
}

bool CMachineErrorPage::OnSetActive(CWizardSheet& sheet) {
    FillLibraryList();
    FillCurrentList();
    sheet.SetWizardButtons(wizard::kBack | wizard::kNext | wizard::kDisabledFinish);
    return true;
}

bool CMachineErrorPage::OnKillActive(CWizardSheet&) {
    ClearMessageLists();
    return true;
}

void CMachineErrorPage::ClearMessageLists() {
    m_Library.clear();
    m_Current.clear();
}

void CMachineErrorPage::FillLibraryList() {
    m_Library.clear();
    // Kind 1 marks a file error and 0 a receive result; MapOf picks the map by it. The kind is
    // needed because a code is looked up in one map only.
    for (int i = 0; i < FileErrorCount(); ++i)
        m_Library.push_back({LoadResultText(FileErrorCodeAt(i), true), {1, FileErrorCodeAt(i)}});
    for (int i = 0; i < ReceiveResultCount(); ++i)
        m_Library.push_back({LoadResultText(ReceiveResultCodeAt(i), false), {0, ReceiveResultCodeAt(i)}});
    SortMessageRows(m_Library);
}

void CMachineErrorPage::FillCurrentList() {
    if (m_pFileErrors == nullptr && m_pReceiveResults == nullptr)
        return;
    m_Current.clear();
    // Walks the code tables, not the maps, so a map entry whose code is in neither table gets no
    // row. A single missing map just adds no rows.
    for (int i = 0; i < FileErrorCount(); ++i)
        if (Holds(m_pFileErrors, FileErrorCodeAt(i)))
            m_Current.push_back({LoadResultText(FileErrorCodeAt(i), true), {1, FileErrorCodeAt(i)}});
    for (int i = 0; i < ReceiveResultCount(); ++i)
        if (Holds(m_pReceiveResults, ReceiveResultCodeAt(i)))
            m_Current.push_back({LoadResultText(ReceiveResultCodeAt(i), false), {0, ReceiveResultCodeAt(i)}});
    SortMessageRows(m_Current);
}

CMachineMessageMap* CMachineErrorPage::MapOf(const MESSAGECODEITEM& item) const {
    return item.kind == 1 ? m_pFileErrors : m_pReceiveResults;
}

std::string CMachineErrorPage::MakeDefaultMessage(const std::string& name) const {
    // Only the name is put in capitals. With "%" and "(" before and ")" and "%" after, "Not found"
    // becomes "%(NOT FOUND)%".
    return m_strPrefix + Upper(name) + m_strSuffix;
}

void CMachineErrorPage::OnAddMessage(int libraryRow) {
    if (libraryRow < 0 || libraryRow >= static_cast<int>(m_Library.size()))
        return;
    const MessageRow row = m_Library[static_cast<size_t>(libraryRow)];
    CMachineMessageMap* map = MapOf(row.item);
    if (map == nullptr)
        return;
    // A code already in the map keeps its text, which may have been edited.
    if (Holds(map, row.item.code)) {
        theGlobal.MessageBoxById(kStrMessageExists, MB_OK);
        return;
    }
    (*map)[static_cast<uint32_t>(row.item.code)] = MakeDefaultMessage(row.text);
    m_Current.insert(m_Current.begin(), row);
    SortMessageRows(m_Current);
}

void CMachineErrorPage::OnRemoveMessage(int currentRow) {
    if (currentRow < 0 || currentRow >= static_cast<int>(m_Current.size()))
        return;
    const auto it = m_Current.begin() + currentRow;
    // The map entry goes first, because erasing the row invalidates the iterator that its code is
    // read through.
    if (CMachineMessageMap* map = MapOf(it->item))
        map->erase(static_cast<uint32_t>(it->item.code));
    m_Current.erase(it);
}

void CMachineErrorPage::OnAddAllMessages() {
    // Both maps are required here, so MapOf cannot give null in the loop.
    if (m_pFileErrors == nullptr || m_pReceiveResults == nullptr)
        return;
    for (const MessageRow& row : m_Library) {
        CMachineMessageMap* map = MapOf(row.item);
        // Codes already present are passed over silently, without the message box a single add
        // shows, and keep their texts.
        if (Holds(map, row.item.code))
            continue;
        (*map)[static_cast<uint32_t>(row.item.code)] = MakeDefaultMessage(row.text);
        m_Current.push_back(row);
    }
    SortMessageRows(m_Current);
}

void CMachineErrorPage::OnRemoveAllMessages() {
    // OnRemoveMessage erases the row even when its map is missing, so the list shrinks on each
    // pass and the loop ends.
    while (!m_Current.empty())
        OnRemoveMessage(0);
}

// ---- Format Message page -----------------------------------------------------------------------

void CMachineUserErrorPage::SetMessageMaps(CMachineMessageMap* fileErrors, CMachineMessageMap* receiveResults) {
    m_pFileErrors = fileErrors;
    m_pReceiveResults = receiveResults;
}

void CMachineUserErrorPage::OnInitDialog(CWizardSheet&) {
    // An index of -1 means that no message of that group is shown; Show sets one of the two to -1.
    m_nFileError = -1;
    m_nReceiveResult = -1;
    m_bForward = false;
}

bool CMachineUserErrorPage::BothMapsEmpty() const {
    return (m_pFileErrors == nullptr || m_pFileErrors->empty()) &&
           (m_pReceiveResults == nullptr || m_pReceiveResults->empty());
}

bool CMachineUserErrorPage::LoadFileError(int index) {
    const int code = FileErrorCodeAt(index);
    // The index counts in the code table, not in the map. When the code has no entry, the text and
    // the shown position stay unchanged, so callers can probe one index after another.
    if (!Holds(m_pFileErrors, code))
        return false;
    m_strText = m_pFileErrors->at(static_cast<uint32_t>(code));
    return true;
}

bool CMachineUserErrorPage::LoadReceiveResult(int index) {
    const int code = ReceiveResultCodeAt(index);
    if (!Holds(m_pReceiveResults, code))
        return false;
    m_strText = m_pReceiveResults->at(static_cast<uint32_t>(code));
    return true;
}

void CMachineUserErrorPage::Show(int fileError, int receiveResult) {
    m_nFileError = fileError;
    m_nReceiveResult = receiveResult;
    // One of the two indexes must be 0 or more, as the receive result index is used unchecked when
    // there is no file error.
    m_strName = fileError >= 0 ? LoadResultText(FileErrorCodeAt(fileError), true)
                               : LoadResultText(ReceiveResultCodeAt(receiveResult), false);
}

void CMachineUserErrorPage::StoreText() {
    // Writes to the entry of the shown code; with both indexes at -1 nothing is stored.
    if (m_nFileError >= 0 && m_pFileErrors != nullptr)
        (*m_pFileErrors)[static_cast<uint32_t>(FileErrorCodeAt(m_nFileError))] = m_strText;
    else if (m_nReceiveResult >= 0 && m_pReceiveResults != nullptr)
        (*m_pReceiveResults)[static_cast<uint32_t>(ReceiveResultCodeAt(m_nReceiveResult))] = m_strText;
}

bool CMachineUserErrorPage::OnSetActive(CWizardSheet& sheet) {
    if (m_pFileErrors != nullptr || m_pReceiveResults != nullptr) {
        if (BothMapsEmpty()) {
            m_nFileError = -1;
            m_nReceiveResult = -1;
            m_strName = LoadResourceString(kStrNoMessageChosen);
            m_strText.clear();
            m_bTextEnabled = false;
        } else {
            m_bTextEnabled = true;
            bool shown = false;
            // The messages form one sequence, file errors first and then receive results. After
            // Next has left the page, showing it again starts at the last message; otherwise it
            // starts at the first. The assignment inside each condition is intended: it ends the
            // loops once an entry is found.
            if (m_bForward) {
                for (int i = ReceiveResultCount() - 1; i >= 0 && !shown; --i)
                    if ((shown = LoadReceiveResult(i)))
                        Show(-1, i);
                for (int i = FileErrorCount() - 1; i >= 0 && !shown; --i)
                    if ((shown = LoadFileError(i)))
                        Show(i, -1);
            } else {
                for (int i = 0; i < FileErrorCount() && !shown; ++i)
                    if ((shown = LoadFileError(i)))
                        Show(i, -1);
                for (int i = 0; i < ReceiveResultCount() && !shown; ++i)
                    if ((shown = LoadReceiveResult(i)))
                        Show(-1, i);
            }
        }
    }
    sheet.SetWizardButtons(wizard::kBack | wizard::kNext | wizard::kDisabledFinish);
    return true;
}

bool CMachineUserErrorPage::OnWizardNext(CWizardSheet&) {
    m_bForward = true;
    if (BothMapsEmpty())
        return true;
    // Must come before the search, since loading the next entry overwrites the edited text and
    // Show moves the indexes StoreText relies on.
    StoreText();
    // Returns false after showing another message and true once none is left. With file errors at
    // 2 and 5 and a receive result at 1, Next goes from 2 to 5, then to receive result 1, and then
    // returns true.
    if (m_nReceiveResult >= 0) {
        for (int i = m_nReceiveResult + 1; i < ReceiveResultCount(); ++i)
            if (LoadReceiveResult(i)) {
                Show(-1, i);
                return false;
            }
        return true;
    }
    if (m_nFileError >= 0) {
        for (int i = m_nFileError + 1; i < FileErrorCount(); ++i)
            if (LoadFileError(i)) {
                Show(i, -1);
                return false;
            }
        for (int i = 0; i < ReceiveResultCount(); ++i)
            if (LoadReceiveResult(i)) {
                Show(-1, i);
                return false;
            }
    }
    return true;
}

bool CMachineUserErrorPage::OnWizardBack(CWizardSheet&) {
    m_bForward = false;
    if (BothMapsEmpty())
        return true;
    // Going back stores the edited text too, again before another entry is loaded over it.
    StoreText();
    if (m_nReceiveResult >= 0) {
        for (int i = m_nReceiveResult - 1; i >= 0; --i)
            if (LoadReceiveResult(i)) {
                Show(-1, i);
                return false;
            }
        // Before the first receive result comes the last file error, so this search starts at the
        // end of the table.
        for (int i = FileErrorCount() - 1; i >= 0; --i)
            if (LoadFileError(i)) {
                Show(i, -1);
                return false;
            }
        return true;
    }
    // File errors open the sequence, so when no earlier one has an entry the method returns true.
    if (m_nFileError >= 0) {
        for (int i = m_nFileError - 1; i >= 0; --i)
            if (LoadFileError(i)) {
                Show(i, -1);
                return false;
            }
    }
    return true;
}
