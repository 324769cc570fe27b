#pragma once
// CTextEdit: the read-only viewer of the node tabs. It shows what a command transferred, what a
// machine logged or what an NC file holds, as text (control bytes escaped), hexadecimal rows or
// the viewer's log block. The content, its renderings, the 200-line window over long texts and
// the background load of large files live in the window-free TextViewerModel; this class puts
// the model's display text into a multi-line control, measures the hexadecimal row width, keeps
// the font of the zoom step and serves the hot keys. One 100 ms timer drives every viewer of the
// process (window movement over long texts, pending refreshes).
//
// The tab owns the viewer and calls Create when its own window exists; the control is a child
// of the tab and goes with it. All calls on the user-interface thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class wxWindow;
class TextViewerModel;

class CTextEdit {
public:
    // The edit control's id in the tabs.
    static constexpr int kControlId = 1162;

    CTextEdit();
    ~CTextEdit();
    CTextEdit(const CTextEdit&) = delete;
    CTextEdit& operator=(const CTextEdit&) = delete;

    // Creates the control in parent; the window, owned by parent.
    wxWindow* Create(wxWindow* parent, int id = kControlId);
    // The control while it exists (null before Create and after its window is destroyed).
    wxWindow* GetWindow() const;

    // ---- Content -----------------------------------------------------------------------------
    // Loads a file and shows it; the content length.
    int OpenFile(const std::string& path);
    // Content = a copy of text, shown scrolled to its end; the length.
    int SetText(const std::string& text);
    // Content = the newest bytes of a block whose first byte lies at transfer offset `offset`;
    // the number of bytes kept.
    int SetBuffer(const char* data, int length, int offset);
    // One line in front of the log block; null empties the block.
    void AddLogLine(const char* text);

    // ---- View mode (one for every viewer of the process) ---------------------------------------
    void SetTextMode();
    void SetBinaryMode();
    void SetLogMode();
    bool IsTextMode() const;
    bool IsBinaryMode() const;
    bool IsLogMode() const;

    // ---- Zoom (the "Font Size" setting) ------------------------------------------------------
    void ZoomIn();
    void ZoomOut();
    void SetFontSize(int value);
    int GetFontSize() const;

    // While set, typed characters reach the control; while clear they are the hot keys
    // + - t b l.
    void SetPlainKeys(bool plain);
    // Called after a hot key changed the view mode (the tab's mode buttons follow it).
    void SetModeKeyHandler(std::function<void()> handler);

    // Called while a file may be loading: 1 when the load finished (or was given up).
    int PollLoad();
    // Redraws; with reformat the font and the rendering are rebuilt. Done when force is set or
    // the content changed since the last refresh.
    void Refresh(bool reformat, bool force);

    // The model, for the tabs' tests.
    const TextViewerModel& GetModel() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};
