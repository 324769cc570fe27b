#pragma once
// The pages of the node property sheets built here, without their windows: the name page (name,
// description and icon of any node), the dynamic folder page (where a live or zip folder lists
// from, its extension filters) and the URL page. Their windows (explorer/ui/node_page_windows.h)
// exchange the controls' texts with the public members below before and after every button.

#include <functional>
#include <string>

#include "explorer/wizard_sheet.h"

class CCellNodeBase;
class CDynamicFolderNode;

// Offers to create the missing folder PATH; false only when the user wanted it and it could not
// be created (the user was told so).
bool OfferToCreateFolder(const std::string& path);

// A page of a node sheet: ApplyToNode writes the page's values into a node (what the sheet
// functions call after the sheet ends; pages that write on Finish themselves do it there too).
class CNodePageModel : public CPropertyPageModel {
public:
    virtual void ApplyToNode(CCellNodeBase* node) { (void)node; }
};

// Page kinds the window factory knows.
namespace page_kind {
inline constexpr const char* kName = "name";
inline constexpr const char* kDynamicFolder = "dynamic_folder";
inline constexpr const char* kUrl = "url";
inline constexpr const char* kPlugin = "plugin";
}  // namespace page_kind

// ---- Name page ---------------------------------------------------------------------------------

class CCellNamePage : public CNodePageModel {
public:
    static constexpr int kDialogId = 189;
    static constexpr int kPictureId = 1251;
    static constexpr int kNameId = 1148;
    static constexpr int kDescriptionId = 1248;
    static constexpr int kIconsId = 1075;

    std::string GetPageKind() const override { return page_kind::kName; }
    std::string GetCaption() const override { return "Name"; }

    void SetNode(CCellNodeBase* node) { m_pNode = node; }
    CCellNodeBase* GetNode() const { return m_pNode; }
    // The name box is read-only (protocol nodes, files listed from disk); the window applies it
    // when it exists.
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_bReadOnly; }
    bool IsPageInitialised() const { return m_bInitialised; }

    // Writes name (unless read-only), description and (when one was chosen) the icon into node,
    // once the page has been initialised with a node; otherwise nothing.
    void ApplyToNode(CCellNodeBase* node) override;

    // How many icons the node's type has (items "0".."n-1"), and the one selected at first.
    int GetIconCount() const { return m_nIconCount; }
    int GetInitialIcon() const;
    // An item of the icon list became selected.
    void SelectIcon(int index) { m_nIcon = index; }
    int GetChosenIcon() const { return m_nIcon; }

    void OnInitDialog(CWizardSheet& sheet) override;
    bool OnSetActive(CWizardSheet& sheet) override;
    bool OnKillActive(CWizardSheet& sheet) override;
    bool OnWizardFinish(CWizardSheet& sheet) override;

    // Exchanged with the name and description boxes.
    std::string m_strName;
    std::string m_strDescription;
    // Told when the read-only flag changes after the window exists.
    std::function<void()> m_OnReadOnlyChanged;

private:
    CCellNodeBase* m_pNode = nullptr;
    bool m_bInitialised = false;
    bool m_bReadOnly = false;
    int m_nIcon = -1;
    int m_nIconCount = 0;
};

// How many icons a node type offers: icon numbers 0, 1, 2 ... until the image lists have none.
int CountTypeIcons(int nodeType);

// ---- Dynamic folder page -----------------------------------------------------------------------

// True when name's last extension is "ZIP" in any letter case.
bool HasZipExtension(const std::string& name);

class CDynamicFolderPropPage : public CNodePageModel {
public:
    static constexpr int kDialogId = 601;
    static constexpr int kLocalRadioId = 2030;
    static constexpr int kServerRadioId = 2031;
    static constexpr int kPathLabelId = 1249;
    static constexpr int kPathId = 1217;
    static constexpr int kBrowseId = 1218;
    static constexpr int kIncludeId = 1228;
    static constexpr int kExcludeId = 1229;

    std::string GetPageKind() const override { return page_kind::kDynamicFolder; }
    std::string GetCaption() const override { return "Properties"; }

    void SetFolder(CDynamicFolderNode* folder) { m_pFolder = folder; }
    CDynamicFolderNode* GetFolder() const { return m_pFolder; }
    bool IsZipFolder() const;
    // "Directory", or "Zip file name" for a zip folder.
    std::string GetPathLabel() const;
    // Radio buttons shown for a live folder; the path, its label and Browse enabled in mode 1
    // (a zip folder leaves them as they are: enabled).
    bool ShowsModeChoice() const { return !IsZipFolder(); }
    bool IsPathEnabled() const { return IsZipFolder() || m_nMode == 1; }

    void OnLocalFolder() { m_nMode = 1; }
    void OnServerFolder() { m_nMode = 2; }
    // Browse: a folder picker for a live folder, a ZIP file dialog for a zip folder; m_strPath
    // changes only on a confirmed, acceptable choice.
    void OnBrowse();
    // Next and Finish: the path must do (a directory, created on request, or a ZIP name).
    bool Validate();
    bool ConfirmCreateDirectory(const std::string& path);
    // Writes mode, path, the two extension texts (and lists), and a zip folder's archive path.
    void ApplyToFolder(CDynamicFolderNode* folder);
    void ApplyToNode(CCellNodeBase* node) override;

    void OnInitDialog(CWizardSheet& sheet) override;
    bool OnSetActive(CWizardSheet& sheet) override;
    bool OnWizardNext(CWizardSheet&) override { return Validate(); }
    bool OnWizardFinish(CWizardSheet&) override { return Validate(); }

    std::string m_strPath;
    std::string m_strExclude;
    std::string m_strInclude;
    int m_nMode = 1;
    // The folder picker (the window installs one): true with the chosen folder.
    std::function<bool(const std::string& initial, std::string* chosen)> m_PickFolder;

private:
    CDynamicFolderNode* m_pFolder = nullptr;
};

// ---- URL page ----------------------------------------------------------------------------------

class CUrlPropPage : public CNodePageModel {
public:
    static constexpr int kDialogId = 602;
    static constexpr int kAddressId = 1211;
    static constexpr int kBrowseId = 1219;

    std::string GetPageKind() const override { return page_kind::kUrl; }
    std::string GetCaption() const override { return "Enter URL"; }

    void SetNode(CCellNodeBase* node) { m_pNode = node; }
    void OnInitDialog(CWizardSheet& sheet) override;
    bool OnSetActive(CWizardSheet& sheet) override;
    // Finish keeps the page, with a message, for an address of a scheme the web views refuse.
    bool OnWizardFinish(CWizardSheet& sheet) override;
    // A file chosen in the file dialog (started in the current folder) becomes the address.
    void OnBrowse();
    // The node's path becomes the address; its name the whole address when that ends with "/",
    // else the part after the last slash or backslash.
    void ApplyToNode(CCellNodeBase* node) override;

    std::string m_strAddress;

private:
    CCellNodeBase* m_pNode = nullptr;
};
