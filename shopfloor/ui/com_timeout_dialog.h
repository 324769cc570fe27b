#pragma once
// "Communication Timeouts" (dialog 178): the five line time-outs of the current machine's port
// as unsigned numbers; letters are refused as they are typed.

#include <wx/dialog.h>

#include "shopfloor/shop_doc.h"

class wxTextCtrl;

class CComTimeoutDialog : public wxDialog {
public:
    static constexpr int kDialogId = 178;
    static constexpr int kIdReceiveInterval = 1087, kIdReceiveMultiplier = 1088, kIdReceiveConstant = 1089,
                         kIdSendMultiplier = 1090, kIdSendConstant = 1091;

    CComTimeoutDialog(wxWindow* parent, ComTimeoutDialogValues& values);

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

private:
    wxTextCtrl* Field(int id) const;
    ComTimeoutDialogValues& m_Values;
};

// The document's time-out dialog over the window.
class CWxComTimeoutDialog : public IComTimeoutDialog {
public:
    explicit CWxComTimeoutDialog(wxWindow* parent = nullptr) : m_Parent(parent) {}
    void SetParent(wxWindow* parent) { m_Parent = parent; }
    int DoModal(ComTimeoutDialogValues& values) override;

private:
    wxWindow* m_Parent;
};
