/*
 * Holds the values behind three property pages and moves them between a node and its page.
 * OnInitDialog reads the node into the public members, the button handlers check them or ask the
 * user through message boxes and file dialogs, and ApplyToNode writes them to a node. A Finish or
 * Next handler that returns false keeps the sheet open. The name page also writes itself on
 * Finish, while the other two leave that to the caller once the sheet has ended.
 */
#include "explorer/node_pages.h"

#include <unistd.h>

#include <array>
#include <cctype>

#include "celltree/cell_child_node.h"
#include "celltree/cell_node_base.h"
#include "celltree/file_dialog.h"
#include "celltree/folders/dynamic_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/node_images.h"
#include "explorer/web_address.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"

namespace {

constexpr uint32_t kStrCreateDirectoryQuestion = 262;
constexpr uint32_t kStrCannotCreateDirectory = 263;
constexpr uint32_t kStrEnterZipName = 20161;
constexpr uint32_t kStrOneZipOnly = 20162;
constexpr size_t kCurrentFolderLimit = 2048;

}  // namespace

bool OfferToCreateFolder(const std::string& path) {
    const std::string question = FormatResourceString(kStrCreateDirectoryQuestion, {DisplayName(path)});
    // Declining counts as success: the caller goes on with the path although the folder does not
    // exist.
    if (theGlobal.MessageBoxByText(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return true;
    if (CreateDirectoryPath(path))
        return true;
    theGlobal.MessageBoxByText(FormatResourceString(kStrCannotCreateDirectory, {DisplayName(path)}),
                               MB_OK | MB_ICONEXCLAMATION);
    return false;
}

// ---- Name page ---------------------------------------------------------------------------------

int CountTypeIcons(int nodeType) {
    CCellImageLists& lists = GetCellImageLists();
    int count = 0;
    // Counting ends at the first gap: with icons 0, 1 and 3 the lookup of 2 fails and the result
    // is 2.
    while (lists.GetIcon(nodeType, 0, false, count))
        ++count;
    return count;
}

void CCellNamePage::SetReadOnly(bool readOnly) {
    m_bReadOnly = readOnly;
    // Before the window installs its callback the flag is just stored, to be read through
    // IsReadOnly.
    if (m_OnReadOnlyChanged)
        m_OnReadOnlyChanged();
}

int CCellNamePage::GetInitialIcon() const { return m_pNode != nullptr ? m_pNode->GetIconNumber() : -1; }

void CCellNamePage::OnInitDialog(CWizardSheet&) {
    if (m_pNode == nullptr)
        return;
    m_strName = m_pNode->GetName();
    m_strDescription = m_pNode->GetMemoText();
    // Allows ApplyToNode to write. Without this flag, a page that was never initialised would
    // replace the node's name and memo with its own empty texts.
    m_bInitialised = true;
    m_nIconCount = CountTypeIcons(m_pNode->GetNodeType());
}

bool CCellNamePage::OnSetActive(CWizardSheet& sheet) {
    sheet.SetWizardButtons(wizard::kFinish | (sheet.CanGoBackFrom(sheet.GetPageIndex(this)) ? wizard::kBack : 0u));
    return true;
}

bool CCellNamePage::OnKillActive(CWizardSheet& sheet) {
    // The page the user turns to starts with Back and Next again; Finish is for this page.
    sheet.SetWizardButtons(wizard::kBack | wizard::kNext | wizard::kDisabledFinish);
    return true;
}

bool CCellNamePage::OnWizardFinish(CWizardSheet&) {
    // Written while the sheet is still ending, so a caller that does not call ApplyToNode
    // afterwards, such as the last step of a remote folder, gets the values too. A caller that
    // does call it writes the same values twice.
    ApplyToNode(m_pNode);
    return true;
}

void CCellNamePage::ApplyToNode(CCellNodeBase* node) {
    if (!m_bInitialised || node == nullptr)
        return;
    if (!m_bReadOnly)
        node->SetName(m_strName);
    node->SetMemoText(m_strDescription);
    // -1 means that no icon was selected, and the node keeps the one it has.
    if (m_nIcon != -1)
        node->SetIconNumber(m_nIcon);
}

// ---- Dynamic folder page -----------------------------------------------------------------------

bool HasZipExtension(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder name: in "a.zip/b" the dot is at 1 and the
    // slash at 5, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string extension = name.substr(dot + 1);
    if (extension.size() != 3)
        return false;
    static constexpr std::array<char, 3> kZip = {'Z', 'I', 'P'};
    // toupper is undefined for negative values, so each byte is widened through unsigned char
    // first.
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(extension[i])) != kZip[i])
            return false;
    return true;
}

bool CDynamicFolderPropPage::IsZipFolder() const {
    return m_pFolder != nullptr && m_pFolder->GetNodeType() == CELLNODE_ZIPFOLDER;
}

std::string CDynamicFolderPropPage::GetPathLabel() const {
    return LoadResourceString(IsZipFolder() ? window_string::kZipFileNameLabel : window_string::kDirectoryLabel);
}

void CDynamicFolderPropPage::OnInitDialog(CWizardSheet& sheet) {
    if (m_pFolder != nullptr) {
        m_strPath = m_pFolder->GetPath();
        m_strInclude = m_pFolder->GetIncludeText();
        m_strExclude = m_pFolder->GetExcludeText();
        m_nMode = m_pFolder->GetMode();
    }
    sheet.SwapWizardButtons(true);
}

bool CDynamicFolderPropPage::OnSetActive(CWizardSheet& sheet) {
    // Swapped, Finish (captioned Next) ends the sheet and the sequence goes on; Back and Next
    // (captioned Finish) are offered only when there is a page to go to.
    const int index = sheet.GetPageIndex(this);
    unsigned buttons = wizard::kFinish;
    if (sheet.CanGoBackFrom(index))
        buttons |= wizard::kBack;
    // In a sheet holding this page alone the index is 0, and 0 + 1 < 1 fails, so Next is left out.
    if (index + 1 < static_cast<int>(sheet.GetPageCount()))
        buttons |= wizard::kNext;
    sheet.SetWizardButtons(buttons);
    return true;
}

void CDynamicFolderPropPage::OnBrowse() {
    if (!IsZipFolder()) {
        std::string chosen;
        // Without an installed picker, or when the picker returns false, the path stays as it was.
        if (m_PickFolder && m_PickFolder(m_strPath, &chosen))
            m_strPath = chosen;
        return;
    }
    FileDialogOptions options;
    options.flags = OFN_LONGNAMES | OFN_HIDEREADONLY;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    dialog->SetFilterExtensions({"ZIP"}, true);
    dialog->SetInitialDir(m_strPath);
    if (dialog->DoModal() != IDOK)
        return;
    const std::vector<std::string> names = dialog->GetPathNames();
    if (names.size() > 1) {
        theGlobal.MessageBoxById(kStrOneZipOnly, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // With an empty list the dialog's single path name is used; either way the name must pass the
    // extension test before it replaces m_strPath.
    const std::string name = names.empty() ? dialog->GetPathName() : names.front();
    if (!HasZipExtension(name)) {
        theGlobal.MessageBoxById(kStrEnterZipName, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_strPath = name;
}

bool CDynamicFolderPropPage::Validate() {
    if (IsZipFolder()) {
        if (HasZipExtension(m_strPath))
            return true;
        theGlobal.MessageBoxById(kStrEnterZipName, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Also in server mode the path is checked as a local directory.
    return IsDirectory(m_strPath) || ConfirmCreateDirectory(m_strPath);
}

bool CDynamicFolderPropPage::ConfirmCreateDirectory(const std::string& path) {
    // An empty path is accepted without a question, so a page left blank can still be ended.
    if (path.empty())
        return true;
    return OfferToCreateFolder(path);
}

void CDynamicFolderPropPage::ApplyToFolder(CDynamicFolderNode* folder) {
    if (folder == nullptr)
        return;
    folder->SetMode(m_nMode);
    folder->SetPath(m_strPath);
    folder->SetFilterTexts(m_strInclude, m_strExclude);
    // A zip folder has an archive path beside the general one; both are set to the same text so
    // that they agree.
    if (folder->GetNodeType() == CELLNODE_ZIPFOLDER)
        if (auto* zip = dynamic_cast<CZipFolderNode*>(folder))
            zip->SetZipPath(m_strPath);
}

void CDynamicFolderPropPage::ApplyToNode(CCellNodeBase* node) {
    // A node of another kind casts to null, which ApplyToFolder ignores.
    ApplyToFolder(dynamic_cast<CDynamicFolderNode*>(node));
}

// ---- URL page ----------------------------------------------------------------------------------

void CUrlPropPage::OnInitDialog(CWizardSheet&) {
    if (auto* child = dynamic_cast<CCellChildNodeBase*>(m_pNode))
        m_strAddress = child->GetPath();
}

bool CUrlPropPage::OnSetActive(CWizardSheet& sheet) {
    sheet.SetWizardButtons(wizard::kFinish);
    return true;
}

bool CUrlPropPage::OnWizardFinish(CWizardSheet&) {
    if (IsPermittedWebAddress(m_strAddress))
        return true;
    theGlobal.MessageBoxByText(RefusedWebAddressText(m_strAddress), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

void CUrlPropPage::OnBrowse() {
    std::string folder;
    std::array<char, kCurrentFolderLimit> buffer{};
    // getcwd returns null when the path does not fit the buffer. The folder then stays empty and
    // no initial directory is set.
    if (getcwd(buffer.data(), buffer.size()) != nullptr)
        folder = buffer.data();
    FileDialogOptions options;
    options.flags = OFN_LONGNAMES | OFN_HIDEREADONLY;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    if (!folder.empty())
        dialog->SetInitialDir(folder);
    if (dialog->DoModal() == IDOK)
        m_strAddress = dialog->GetPathName();
}

void CUrlPropPage::ApplyToNode(CCellNodeBase* node) {
    auto* child = dynamic_cast<CCellChildNodeBase*>(node);
    if (child == nullptr)
        return;
    child->SetPath(m_strAddress);
    // Nothing follows a closing slash, so the file name would come out empty: "docs/" is named
    // "docs/", while "docs/a.htm" is named "a.htm". The test for an empty address comes first
    // because back() needs a character.
    if (!m_strAddress.empty() && m_strAddress.back() == '/') {
        child->SetName(m_strAddress);
        return;
    }
    std::string name;
    GetFileNameFromPath(m_strAddress, name);
    child->SetName(name);
}
