#pragma once
// Wizard sheets without a window: the pages of a node property sheet, which page is active, the
// Back / Next / Finish / Cancel buttons and how the sheet ended. Every node sheet is a wizard whose
// Finish button is always present (enabled unless a page asks for it disabled). A window
// (explorer/ui/wizard_sheet_dialog.h) shows the model: it creates each page's window when the page
// is first shown, hands the controls' values to the page model before it presses a button, and
// shows the model's values again afterwards. Tests press the buttons on the model directly.
//
// Adding a page: derive from CPropertyPageModel (its values as plain members, the handlers
// below), give it a kind name, and register a window for that kind with the page window factory
// of the window layer (RegisterPageWindow in explorer/ui/wizard_sheet_dialog.h); the sheets of
// ShowNodeProperties make it through the page registry (explorer/node_properties.h).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/installed_service.h"

// Wizard button words a page asks for.
namespace wizard {
inline constexpr unsigned kBack = 1;
inline constexpr unsigned kNext = 2;
inline constexpr unsigned kFinish = 4;
inline constexpr unsigned kDisabledFinish = 8;
// How a sheet ends, and the ids of its buttons.
inline constexpr int kResultCancel = 2;
inline constexpr int kResultOk = 1;
inline constexpr int kBackId = 12323;
inline constexpr int kNextId = 12324;
inline constexpr int kFinishId = 12325;
inline constexpr int kResultBack = kBackId;
inline constexpr int kResultFinish = kFinishId;
}  // namespace wizard

class CWizardSheet;

class CPropertyPageModel {
public:
    virtual ~CPropertyPageModel() = default;

    // The window factory's key for this page ("name", "url", "plugin", ...).
    virtual std::string GetPageKind() const = 0;
    virtual std::string GetCaption() const { return {}; }

    // Called once, when the sheet first shows the page (the window exists then).
    virtual void OnInitDialog(CWizardSheet& sheet) { (void)sheet; }
    // The page becomes active; false keeps the previous page.
    virtual bool OnSetActive(CWizardSheet& sheet) {
        (void)sheet;
        return true;
    }
    // The page is left (Next or Back); false keeps it active.
    virtual bool OnKillActive(CWizardSheet& sheet) {
        (void)sheet;
        return true;
    }
    // Next / Back pressed on this page: true goes on to the next / previous page, false stays.
    // A page may end the sheet itself (CWizardSheet::EndSheet) instead.
    virtual bool OnWizardNext(CWizardSheet& sheet) {
        (void)sheet;
        return true;
    }
    virtual bool OnWizardBack(CWizardSheet& sheet) {
        (void)sheet;
        return true;
    }
    // Finish pressed on this page: true ends the sheet with Finish.
    virtual bool OnWizardFinish(CWizardSheet& sheet) {
        (void)sheet;
        return true;
    }

    // True once the sheet has shown the page.
    bool IsInitialised() const { return m_Initialised; }
    void MarkInitialised() { m_Initialised = true; }

private:
    bool m_Initialised = false;
};

// What the window shows of the four buttons.
struct WizardButtonState {
    bool backEnabled = false;
    bool nextEnabled = false;
    bool finishEnabled = true;
    // Next and Finish have exchanged captions and places (the id behind each place changed).
    bool nextFinishSwapped = false;
};

class CWizardSheet {
public:
    explicit CWizardSheet(std::string title = {});
    virtual ~CWizardSheet();
    CWizardSheet(const CWizardSheet&) = delete;
    CWizardSheet& operator=(const CWizardSheet&) = delete;

    const std::string& GetTitle() const { return m_Title; }
    void SetTitle(const std::string& title) { m_Title = title; }

    // Pages the caller keeps alive for the sheet's life, and pages the sheet owns.
    void AddPage(CPropertyPageModel* page);
    void AddOwnedPage(std::unique_ptr<CPropertyPageModel> page);
    size_t GetPageCount() const { return m_Pages.size(); }
    CPropertyPageModel* GetPage(size_t index) const { return index < m_Pages.size() ? m_Pages[index] : nullptr; }
    int GetPageIndex(const CPropertyPageModel* page) const;
    // The page shown first (0 unless set before Start).
    void SetStartPage(int index) { m_StartPage = index; }
    int GetActiveIndex() const { return m_Active; }
    CPropertyPageModel* GetActivePage() const {
        return m_Active >= 0 ? GetPage(static_cast<size_t>(m_Active)) : nullptr;
    }

    // The window is up: the sheet's own preparation (OnSheetInit), then the start page shown.
    void Start();
    // Makes page index active (its OnSetActive; its OnInitDialog first when new); false when the
    // page refused or does not exist.
    bool SetActivePage(int index);

    // A page asks for buttons (wizard::k* words).
    void SetWizardButtons(unsigned flags);
    unsigned GetWizardButtons() const { return m_Buttons; }
    // Exchanges the captions and places of Next and Finish, then asks for Back, Next and Finish
    // (withFinish) or Back, Next and a disabled Finish.
    void SwapWizardButtons(bool withFinish);
    WizardButtonState GetButtonState() const;

    // The sheet follows another one of its sequence: Back on its first page ends it with Back
    // (the caller shows the sheet before it again).
    void SetBackEndsSheet(bool backEnds) { m_BackEndsSheet = backEnds; }
    bool BackEndsSheet() const { return m_BackEndsSheet; }
    // Back on page index goes somewhere: to an earlier page, or out of the sheet to the one before.
    bool CanGoBackFrom(int index) const { return index > 0 || m_BackEndsSheet; }

    // Buttons pressed (by id: with Next and Finish swapped the places call each other's id).
    void PressBack();
    void PressNext();
    void PressFinish();
    void PressCancel();
    void PressButton(int id);

    // Ends the sheet with result (a page's own way out, e.g. Back on a start page).
    void EndSheet(int result);
    bool IsEnded() const { return m_Ended; }
    // Finish, Cancel or Back (wizard::kResult*); Cancel until the sheet ends.
    int GetResult() const { return m_Result; }

    // The window is told when the active page, the buttons or the end change.
    void SetChangeListener(std::function<void()> listener) { m_Listener = std::move(listener); }

protected:
    // Called by Start before the start page is shown (CCellPCSheet adds its queued pages here).
    virtual void OnSheetInit() {}
    void Notify();

private:
    std::string m_Title;
    std::vector<CPropertyPageModel*> m_Pages;
    std::vector<std::unique_ptr<CPropertyPageModel>> m_Owned;
    int m_StartPage = 0;
    int m_Active = -1;
    unsigned m_Buttons = wizard::kBack | wizard::kNext;
    bool m_Swapped = false;
    bool m_BackEndsSheet = false;
    bool m_Ended = false;
    int m_Result = wizard::kResultCancel;
    std::function<void()> m_Listener;
};

// Shows a sheet modally and answers how it ended (wizard::kResult*). The window program installs
// one that shows the sheet's window; tests install scripted ones.
class ISheetRunner {
public:
    virtual ~ISheetRunner() = default;
    virtual int RunSheet(CWizardSheet& sheet) = 0;
};

// With no runner installed every sheet counts as cancelled (nothing is changed).
template <>
ISheetRunner& NullServiceOf<ISheetRunner>();
inline ISheetRunner& CurrentSheetRunner() { return InstalledService<ISheetRunner>::Get(); }
using ScopedSheetRunner = InstalledService<ISheetRunner>::Scope;
