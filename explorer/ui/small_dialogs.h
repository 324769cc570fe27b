#pragma once
// The explorer's small modal dialogs: Find (210), Add Folder (134), Edit Name (180), and the
// job trees' Find File (182), Find Folder (183) and the zip archives' Password (603). Each holds
// its text in m_strName (the password dialog in m_strPassword), read after OK. The Help buttons
// (57670) open the help document and are disabled while none is installed; the password
// dialog's stays hidden.

#include <wx/dialog.h>

#include <string>

#include "celltree/find_dialog.h"
#include "celltree/folders/zip_folder_node.h"
#include "foundation/ui/help_button.h"

class wxComboBox;
class wxTextCtrl;

inline constexpr uint32_t kDialogHelpButtonId = kHelpButtonCommand;  // a command id: ToWxId for the window

// A dialog of one labelled edit control and OK, Cancel and Help (hidden without showHelp).
class COneTextDialog : public wxDialog {
public:
    COneTextDialog(wxWindow* parent, int dialogId, const wxString& caption, int editId, const wxString& label,
                   long editStyle = 0, bool showHelp = true);

    wxTextCtrl* GetEdit() const { return m_Edit; }
    // The text after OK (what the caller set before the dialog opened otherwise).
    std::string m_strName;

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

protected:
    wxTextCtrl* m_Edit = nullptr;
    wxDECLARE_CLASS(COneTextDialog);
};

// "Add Folder": a name of 1 to 125 characters, not only blanks; any other is refused with a
// message and the dialog stays open.
class CAddGroup : public COneTextDialog {
public:
    static constexpr size_t kMaxName = 125;
    explicit CAddGroup(wxWindow* parent);
    bool TransferDataFromWindow() override;
    wxDECLARE_CLASS(CAddGroup);
};

class CEditNameDialog : public COneTextDialog {
public:
    explicit CEditNameDialog(wxWindow* parent);
    wxDECLARE_CLASS(CEditNameDialog);
};

class CFindJobFile : public COneTextDialog {
public:
    explicit CFindJobFile(wxWindow* parent);
    wxDECLARE_CLASS(CFindJobFile);
};

class CFindJobFolder : public COneTextDialog {
public:
    explicit CFindJobFolder(wxWindow* parent);
    wxDECLARE_CLASS(CFindJobFolder);
};

// "Password": the typed characters are masked.
class CUnzipPasswordDialog : public COneTextDialog {
public:
    explicit CUnzipPasswordDialog(wxWindow* parent);
    wxDECLARE_CLASS(CUnzipPasswordDialog);
};

// "Find": the kind of node (a sorted combo box of the seven kinds) and a piece of its name.
class CCellFind : public wxDialog {
public:
    static constexpr int kDialogId = 210;
    static constexpr int kKindId = 1186;
    static constexpr int kNameId = 1083;

    explicit CCellFind(wxWindow* parent);

    // Before the dialog opens: the kind shown selected (a type the dialog does not offer selects
    // nothing and stays the answer unless a kind is chosen).
    void SetNodeType(int type);
    int GetNodeType() const { return m_nNodeType; }
    wxComboBox* GetKindBox() const { return m_comboKind; }
    wxTextCtrl* GetNameEdit() const { return m_Name; }
    std::string m_strName;

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

private:
    wxComboBox* m_comboKind = nullptr;
    wxTextCtrl* m_Name = nullptr;
    int m_nNodeType = 0;
    wxDECLARE_CLASS(CCellFind);
};

// The cell document's Find dialog and the zip folders' password question as windows.
class CWxCellFindDialog : public ICellFindDialog {
public:
    bool Ask(int presetType, CellFindRequest& request) override;
};

class CWxUnzipPasswordPrompt : public IUnzipPasswordPrompt {
public:
    bool AskPassword(std::string& password) override;
};
