/*
 * Connects a TextViewerModel, which owns the content and decides what is displayed, to a read-only
 * wxStyledTextCtrl. Calls on CTextEdit go to the model, and the model draws by calling back into
 * Impl through the TextViewerDisplay interface. Window events take the other way: Impl turns keys,
 * focus and size changes into model calls. The control exists only between Attach and its
 * destruction, so the display methods must also work without one. Viewers register in a shared
 * list, and a single timer gives each of them its periodic update.
 */
#include "explorer/ui/text_edit.h"

#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/fontenum.h>
#include <wx/stc/stc.h>
#include <wx/timer.h>

#include <algorithm>
#include <vector>

#include "explorer/text_viewer_model.h"
#include "explorer/text_viewer_rendering.h"
#include "platform/text_encoding.h"

namespace {

constexpr int kTimerPeriodMs = 100;

// Screen height in pixels for the model's constructor, or 768 when the system reports none.
int ScreenHeight() {
    const wxSize size = wxGetDisplaySize();
    return size.y > 0 ? size.y : 768;
}

}  // namespace

// The model's display and the control's event handler in one. Font and enabled state are kept here
// as well as in the control, so that values set before Attach are applied once a control exists.
struct CTextEdit::Impl final : TextViewerDisplay {
    Impl();
    ~Impl() override;

    void Attach(wxStyledTextCtrl* control);
    void Detach();

    // TextViewerDisplay
    void ShowText(std::string_view text) override;
    void ReplaceText(std::string_view text) override;
    void SetEnabled(bool enabled) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void ApplyFont(const std::string& face, int fontSize) override;
    bool MeasureHex(HexMetrics& metrics) override;
    int FirstVisibleLine() override;
    void ScrollToLine(int line) override;
    void ScrollToEnd(int emptyLines) override;

    void OnChar(wxKeyEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void PutText(std::string_view text);
    // Where the cursor, the selection and the view are, to be put back over a text of the same lines.
    struct Place {
        int line = 0, column = 0;
    };
    // Caret and anchor are the two ends of the selection, equal when nothing is selected.
    // lineCount lets OnFocus check that the new text still has the same lines.
    struct View {
        Place caret, anchor;
        int firstLine = 0, xOffset = 0, lineCount = 0;
    };
    View SaveView() const;
    void RestoreView(const View& view);
    void OnFocus(wxFocusEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnDestroy(wxWindowDestroyEvent& event);
    void StyleControl();
    void ApplyFontToControl();

    // Borrowed: the parent window owns and deletes it. Null before Attach and after Detach or
    // OnDestroy.
    wxStyledTextCtrl* control = nullptr;
    wxFont font;
    bool plainKeys = true;
    std::function<void()> modeKeyHandler;
    bool enabled = true;
    // Freeze calls on the present control that still need their Thaw.
    int frozen = 0;
    TextViewerModel model;  // last: its construction already applies the font
};

// ---- One timer for every viewer -----------------------------------------------------------------

namespace {

class ViewerTimer final : public wxTimer {
public:
    void Notify() override;
};

// The registered models, not owned. Being a local static, the list is built on first use, whatever
// the order in which other statics are set up.
std::vector<TextViewerModel*>& Viewers() {
    static std::vector<TextViewerModel*> viewers;
    return viewers;
}

std::unique_ptr<ViewerTimer>& SharedTimer() {
    static std::unique_ptr<ViewerTimer> timer;
    return timer;
}

void ViewerTimer::Notify() {
    // Walks a copy, because an update may create or destroy viewers and so change the list. Each
    // pointer is looked up in the live list before use, so a viewer destroyed earlier in the same
    // round is skipped.
    const std::vector<TextViewerModel*> viewers = Viewers();
    for (TextViewerModel* viewer : viewers) {
        if (std::find(Viewers().begin(), Viewers().end(), viewer) != Viewers().end())
            viewer->PeriodicUpdate();
    }
}

// The first viewer starts the timer; later ones share it.
void RegisterViewer(TextViewerModel* viewer) {
    Viewers().push_back(viewer);
    if (!SharedTimer()) {
        SharedTimer() = std::make_unique<ViewerTimer>();
        SharedTimer()->Start(kTimerPeriodMs);
    }
}

// The last viewer to go destroys the timer, which also stops it, so none is left running without
// viewers.
void UnregisterViewer(TextViewerModel* viewer) {
    std::erase(Viewers(), viewer);
    if (Viewers().empty())
        SharedTimer().reset();
}

}  // namespace

// ---- The control --------------------------------------------------------------------------------

CTextEdit::Impl::Impl() : model(*this, ScreenHeight()) {}

// The control may outlive the viewer; unbinding keeps its events from reaching a destroyed Impl.
CTextEdit::Impl::~Impl() { Detach(); }

// Lets go of a former control first, so that handlers are bound to one control at a time. Content
// given to the model before the window existed is shown at the end, or the loading text while a
// file is still being read.
void CTextEdit::Impl::Attach(wxStyledTextCtrl* ctrl) {
    Detach();
    control = ctrl;
    control->Bind(wxEVT_CHAR, &Impl::OnChar, this);
    control->Bind(wxEVT_KEY_DOWN, &Impl::OnKeyDown, this);
    control->Bind(wxEVT_SET_FOCUS, &Impl::OnFocus, this);
    control->Bind(wxEVT_SIZE, &Impl::OnSize, this);
    control->Bind(wxEVT_DESTROY, &Impl::OnDestroy, this);
    StyleControl();
    control->Enable(enabled);
    if (model.IsLoading())
        ShowText(LoadingText(0, 0));
    else
        ShowText(model.DisplayText());
}

void CTextEdit::Impl::Detach() {
    if (control == nullptr)
        return;
    // Pays back the outstanding Freeze calls; a control left frozen would no longer repaint.
    while (frozen > 0) {
        control->Thaw();
        --frozen;
    }
    // Unbind finds a handler by event type, method and object, so this list must mirror the one in
    // Attach.
    control->Unbind(wxEVT_CHAR, &Impl::OnChar, this);
    control->Unbind(wxEVT_KEY_DOWN, &Impl::OnKeyDown, this);
    control->Unbind(wxEVT_SET_FOCUS, &Impl::OnFocus, this);
    control->Unbind(wxEVT_SIZE, &Impl::OnSize, this);
    control->Unbind(wxEVT_DESTROY, &Impl::OnDestroy, this);
    control = nullptr;
}

void CTextEdit::Impl::StyleControl() {
    // The text is replaced as a whole again and again; an undo history would only collect old
    // copies.
    control->SetUndoCollection(false);
    // Without wrapping a display line is a document line. OnKeyDown relies on this when it
    // compares GetFirstVisibleLine, which counts display lines, with LineFromPosition.
    control->SetWrapMode(wxSTC_WRAP_NONE);
    control->SetEOLMode(wxSTC_EOL_CRLF);
    control->SetViewEOL(false);
    for (int margin = 0; margin < 5; ++margin)
        control->SetMarginWidth(margin, 0);
    // Zoom is the viewer's own (hot keys and the "Font Size" setting), not the control's.
    control->CmdKeyClear(wxSTC_KEY_ADD, wxSTC_KEYMOD_CTRL);
    control->CmdKeyClear(wxSTC_KEY_SUBTRACT, wxSTC_KEYMOD_CTRL);
    control->CmdKeyClear(wxSTC_KEY_DIVIDE, wxSTC_KEYMOD_CTRL);
    // Colours go into the default style before ApplyFontToControl, whose StyleClearAll copies that
    // style to the others.
    control->StyleSetForeground(wxSTC_STYLE_DEFAULT, *wxBLACK);
    control->StyleSetBackground(wxSTC_STYLE_DEFAULT, *wxWHITE);
    ApplyFontToControl();
    control->SetReadOnly(true);
}

// The fractional size must follow StyleSetFont, which sets a size too. It is passed in hundredths
// of a point: 7.5 points become 750.
void CTextEdit::Impl::ApplyFontToControl() {
    if (!font.IsOk())
        return;
    control->StyleSetFont(wxSTC_STYLE_DEFAULT, font);
    // The control's own font setter keeps whole points only.
    control->StyleSetSizeFractional(wxSTC_STYLE_DEFAULT,
                                    static_cast<int>(font.GetFractionalPointSize() * wxSTC_FONT_SIZE_MULTIPLIER));
    // Gives the other styles the default one's font and colours; without it they would keep the
    // old font after a zoom step.
    control->StyleClearAll();
}

// Replaces the whole text and leaves the caret at its end, so callers set the position afterwards.
// A byte above 127 takes two or three bytes in UTF-8, so positions in the control are not offsets
// into text.
void CTextEdit::Impl::PutText(std::string_view text) {
    // One character per byte: the bytes are 8-bit Western text.
    const std::string utf8 = platform::Cp1252ToUtf8(text);
    // The control refuses changes while read-only, the program's own included, so the flag is
    // lifted just for these calls.
    control->SetReadOnly(false);
    control->ClearAll();
    control->AddTextRaw(utf8.data(), static_cast<int>(utf8.size()));
    control->SetReadOnly(true);
}

// For new content: starts at the top with no selection. ReplaceText is the one that keeps the
// reader's place.
void CTextEdit::Impl::ShowText(std::string_view text) {
    if (control == nullptr)
        return;
    PutText(text);
    control->GotoPos(0);
    control->ScrollToLine(0);
}

CTextEdit::Impl::View CTextEdit::Impl::SaveView() const {
    // By line and column: the same line holds other bytes in a new text (blank outside the window,
    // the line's text inside it).
    const auto placeOf = [this](int position) {
        // For example, position 57 on a line that starts at 50 becomes column 7 of that line.
        const int line = control->LineFromPosition(position);
        return Place{line, position - control->PositionFromLine(line)};
    };
    return View{placeOf(control->GetCurrentPos()), placeOf(control->GetAnchor()), control->GetFirstVisibleLine(),
                control->GetXOffset(), control->GetLineCount()};
}

void CTextEdit::Impl::RestoreView(const View& view) {
    const auto positionOf = [this](Place place) {
        // A line past the end of the new text gives -1 and is placed at the text's end. A column
        // past the end of its line is cut back: start 100, column 30 and line end 112 give 112,
        // not a place in the next line.
        const int start = control->PositionFromLine(place.line);
        return start < 0 ? control->GetLength()
                         : std::min(start + place.column, control->GetLineEndPosition(place.line));
    };
    // Set without scrolling: the view is put back after them. The caret first, with no selection:
    // the new text leaves the caret at its end, and an anchor set against it would select (and
    // claim as the primary selection) everything up to there.
    const int anchor = positionOf(view.anchor);
    const int caret = positionOf(view.caret);
    control->SetEmptySelection(caret);
    if (anchor != caret)
        control->SetAnchor(anchor);
    control->SetFirstVisibleLine(view.firstLine);
    control->SetXOffset(view.xOffset);
}

// Swaps the text under the reader: caret, selection and scroll position are taken before PutText
// destroys them and put back after it.
void CTextEdit::Impl::ReplaceText(std::string_view text) {
    if (control == nullptr)
        return;
    const View view = SaveView();
    PutText(text);
    RestoreView(view);
}

void CTextEdit::Impl::SetEnabled(bool enable) {
    enabled = enable;
    if (control != nullptr)
        control->Enable(enable);
}

// Pairs may be nested. A call without a control is not counted, so its EndUpdate does nothing even
// if a control was attached in between.
void CTextEdit::Impl::BeginUpdate() {
    if (control == nullptr)
        return;
    control->Freeze();
    ++frozen;
}

void CTextEdit::Impl::EndUpdate() {
    if (control == nullptr || frozen == 0)
        return;
    control->Thaw();
    --frozen;
    // Only the outermost EndUpdate asks for a repaint.
    if (frozen == 0)
        control->Refresh();
}

// Any face but kTextFace counts as fixed-width. If the face is not installed, just the family is
// requested and the system picks a font of that kind, so hexadecimal columns still line up.
void CTextEdit::Impl::ApplyFont(const std::string& face, int fontSize) {
    const bool fixed = face != TextViewerModel::kTextFace;
    wxFontInfo info;
    info.Family(fixed ? wxFONTFAMILY_TELETYPE : wxFONTFAMILY_SWISS);
    if (wxFontEnumerator::IsValidFacename(face))
        info.FaceName(face);
    wxFont made(info);
    const int dpi = std::max(1, wxScreenDC().GetPPI().y);
    // For example, a fontSize of 90 on a 96 dpi screen gives 90 * 96 / 720 = 12 points. The result
    // never falls below one point.
    made.SetFractionalPointSize(std::max(1.0, static_cast<double>(fontSize) * dpi / 720.0));
    font = made;
    if (control != nullptr)
        ApplyFontToControl();
}

// Measures with the current font, so the result is out of date after ApplyFont or a resize. True
// guarantees an abcWidth above zero; after false the metrics are not to be used.
bool CTextEdit::Impl::MeasureHex(HexMetrics& metrics) {
    if (control == nullptr)
        return false;
    wxClientDC dc(control);
    if (!dc.IsOk())
        return false;
    dc.SetFont(font);
    metrics.clientWidth = control->GetClientSize().x;
    metrics.abcWidth = dc.GetTextExtent("ABC ").x;
    metrics.blanksWidth = dc.GetTextExtent("    ").x;
    return metrics.abcWidth > 0;
}

int CTextEdit::Impl::FirstVisibleLine() { return control != nullptr ? control->GetFirstVisibleLine() : 0; }

void CTextEdit::Impl::ScrollToLine(int line) {
    if (control != nullptr)
        control->ScrollToLine(line);
}

void CTextEdit::Impl::ScrollToEnd(int emptyLines) {
    if (control == nullptr)
        return;
    // The line count is one past the last line index, so the control stops at its lowest scroll
    // position. Going back up by emptyLines then leaves that many lines below the view when the
    // text is longer than the window.
    control->ScrollToLine(control->GetLineCount());
    control->LineScroll(0, -emptyLines);
}

void CTextEdit::Impl::OnChar(wxKeyEvent& event) {
    if (plainKeys) {
        event.Skip();
        return;
    }
    // Prefers the typed character over the key code. Ctrl+T arrives as 20, and 20 + 96 is 116,
    // 't', so the mode letters work with Ctrl too. Enter (13) and Tab (9) turn into 'm' and 'i',
    // which are no hot keys and are passed on.
    int key = event.GetUnicodeKey() != WXK_NONE ? static_cast<int>(event.GetUnicodeKey()) : event.GetKeyCode();
    // With Ctrl held a letter arrives as its control code.
    if (key >= 1 && key <= 26)
        key += 'a' - 1;
    switch (key) {
    case '+': model.ZoomIn(); break;
    case '-': model.ZoomOut(); break;
    case 't':
    case 'T': model.SetTextMode(); break;
    case 'b':
    case 'B': model.SetBinaryMode(); break;
    case 'l':
    case 'L': model.SetLogMode(); break;
    default:
        // Not a viewer key: it goes on, to the program's menu keys (Ctrl+O, Alt+Enter...) first.
        event.Skip();
        return;
    }
    // Reached for hot keys only, which are not skipped and so never get to the control. Zooming
    // leaves the mode alone and needs no call.
    if (key != '+' && key != '-' && modeKeyHandler)
        modeKeyHandler();
}

// Only moves the caret into view; the skipped event then lets the control carry out the key from
// there. Keys with a modifier are left alone, so Shift can still extend a selection from its old
// place.
void CTextEdit::Impl::OnKeyDown(wxKeyEvent& event) {
    event.Skip();
    if (event.HasAnyModifiers())
        return;
    const int key = event.GetKeyCode();
    const bool down = key == WXK_DOWN || key == WXK_PAGEDOWN || key == WXK_NUMPAD_DOWN || key == WXK_NUMPAD_PAGEDOWN;
    const bool up = key == WXK_UP || key == WXK_PAGEUP || key == WXK_NUMPAD_UP || key == WXK_NUMPAD_PAGEUP;
    if (!down && !up)
        return;
    // After the wheel or the scroll bar the cursor may lie out of view: a line key then goes on
    // from the lines the user sees instead of bringing the old place back.
    const int first = control->GetFirstVisibleLine();
    const int shown = std::max(1, control->LinesOnScreen());
    const int line = control->LineFromPosition(control->GetCurrentPos());
    if (line >= first && line < first + shown)
        return;
    const int target = std::min(down ? first : first + shown - 1, std::max(0, control->GetLineCount() - 1));
    const int position = control->PositionFromLine(target);
    control->SetEmptySelection(position);
}

void CTextEdit::Impl::OnFocus(wxFocusEvent& event) {
    event.Skip();
    // A file keeps its place when the viewer gets the focus (a click after the wheel): it is
    // rendered anew line for line, and the timer moves the window to the lines in view.
    const bool keep = control != nullptr && model.SourceKind() == 'F' && !model.IsLoading();
    // Taken before Refresh, which may replace the text.
    const View view = keep ? SaveView() : View{};
    model.Refresh(true, true);
    // With another number of lines the saved line numbers would point at other content, so the
    // place is then given up.
    if (keep && control != nullptr && control->GetLineCount() == view.lineCount)
        RestoreView(view);
}

void CTextEdit::Impl::OnSize(wxSizeEvent& event) {
    event.Skip();
    model.Refresh(true, false);
}

void CTextEdit::Impl::OnDestroy(wxWindowDestroyEvent& event) {
    event.Skip();
    // Destroy events of child windows also travel up to this handler; only the control's own may
    // clear the pointer. No Thaw is owed to a window that is going away.
    if (event.GetEventObject() == control) {
        frozen = 0;
        control = nullptr;
    }
}

// ---- CTextEdit ----------------------------------------------------------------------------------

CTextEdit::CTextEdit() : m_Impl(std::make_unique<Impl>()) { RegisterViewer(&m_Impl->model); }

// Runs before m_Impl is destroyed, so the timer cannot reach a model that is gone.
CTextEdit::~CTextEdit() { UnregisterViewer(&m_Impl->model); }

// The parent owns the new control and Impl only borrows it. A second call moves the viewer to the
// new control and leaves the old one with its parent, no longer updated.
wxWindow* CTextEdit::Create(wxWindow* parent, int id) {
    auto* control = new wxStyledTextCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_THEME);
    m_Impl->Attach(control);
    return control;
}

wxWindow* CTextEdit::GetWindow() const { return m_Impl->control; }

int CTextEdit::OpenFile(const std::string& path) { return static_cast<int>(m_Impl->model.OpenFile(path)); }
int CTextEdit::SetText(const std::string& text) { return static_cast<int>(m_Impl->model.SetText(text)); }
int CTextEdit::SetBuffer(const char* data, int length, int offset) {
    return static_cast<int>(m_Impl->model.SetBuffer(data, length, offset));
}
void CTextEdit::AddLogLine(const char* text) { m_Impl->model.AddLogLine(text); }

void CTextEdit::SetTextMode() { m_Impl->model.SetTextMode(); }
void CTextEdit::SetBinaryMode() { m_Impl->model.SetBinaryMode(); }
void CTextEdit::SetLogMode() { m_Impl->model.SetLogMode(); }
bool CTextEdit::IsTextMode() const { return m_Impl->model.IsTextMode(); }
bool CTextEdit::IsBinaryMode() const { return m_Impl->model.IsBinaryMode(); }
bool CTextEdit::IsLogMode() const { return m_Impl->model.IsLogMode(); }

void CTextEdit::ZoomIn() { m_Impl->model.ZoomIn(); }
void CTextEdit::ZoomOut() { m_Impl->model.ZoomOut(); }
void CTextEdit::SetFontSize(int value) { m_Impl->model.SetFontSize(value); }
int CTextEdit::GetFontSize() const { return m_Impl->model.GetFontSize(); }

void CTextEdit::SetPlainKeys(bool plain) { m_Impl->plainKeys = plain; }

// An empty function is allowed and switches the notification off.
void CTextEdit::SetModeKeyHandler(std::function<void()> handler) { m_Impl->modeKeyHandler = std::move(handler); }

int CTextEdit::PollLoad() { return m_Impl->model.PollLoad(); }
void CTextEdit::Refresh(bool reformat, bool force) { m_Impl->model.Refresh(reformat, force); }

const TextViewerModel& CTextEdit::GetModel() const { return m_Impl->model; }
