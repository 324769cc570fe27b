#pragma once
// The text viewer without its window: content, view mode, renderings, the 200-line window over long
// renderings, the log block, zoom and the background load of large files. It drives a control
// through TextViewerDisplay, which the window layer implements (and tests fake).
//
// The view mode is one setting of the process: every viewer follows a change on its next reformat.
// Everything runs on the user-interface thread except the loader thread inside the content.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "explorer/text_viewer_content.h"
#include "explorer/text_viewer_rendering.h"

// The control a viewer model shows its text in.
class TextViewerDisplay {
public:
    virtual ~TextViewerDisplay() = default;

    // Replaces the control's whole text (bytes; one character each) and scrolls it to the top.
    virtual void ShowText(std::string_view text) = 0;
    // Replaces the whole text by one with the same lines (the window moved over a long text): the
    // cursor, the selection and the lines in view stay where the user put them.
    virtual void ReplaceText(std::string_view text) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // Redrawing is held between the two and the control repainted once at the end; pairs nest.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // The font for the font-size value (tenths of a point at 72 pixels per inch) and face.
    virtual void ApplyFont(const std::string& face, int fontSize) = 0;
    // Client width and text widths in the current font; false when they cannot be measured.
    virtual bool MeasureHex(HexMetrics& metrics) = 0;
    virtual int FirstVisibleLine() = 0;
    // Makes line the first visible one.
    virtual void ScrollToLine(int line) = 0;
    // Scrolls to the very end, then back up by emptyLines, so the last line with text is at the bottom.
    virtual void ScrollToEnd(int emptyLines) = 0;
};

class TextViewerModel {
public:
    static constexpr char kTextMode = 'T';
    static constexpr char kBinaryMode = 'B';
    static constexpr char kLogMode = 'L';
    static constexpr const char* kTextFace = "Calibri";
    static constexpr const char* kFixedFace = "Consolas";

    // The view mode of every viewer ('T' at program start).
    static char ViewMode();

    // screenHeight: pixels, for the first font size when the "Font Size" setting is unset.
    TextViewerModel(TextViewerDisplay& display, int screenHeight);
    ~TextViewerModel();
    TextViewerModel(const TextViewerModel&) = delete;
    TextViewerModel& operator=(const TextViewerModel&) = delete;

    // ---- Content -----------------------------------------------------------------------------
    // Loads a file and shows it (or starts its background load); the content length so far.
    int64_t OpenFile(const std::string& path);
    int64_t SetText(std::string_view text);
    // Keeps the newest bytes of a block whose first byte lies at transfer offset `offset`; the
    // number kept.
    int64_t SetBuffer(const char* data, int64_t length, int64_t offset);
    void AddLogLine(const char* text);

    // ---- Mode and zoom -----------------------------------------------------------------------
    void SetTextMode() { SetMode(kTextMode); }
    void SetBinaryMode() { SetMode(kBinaryMode); }
    void SetLogMode() { SetMode(kLogMode); }
    bool IsTextMode() const { return ViewMode() == kTextMode; }
    bool IsBinaryMode() const { return ViewMode() == kBinaryMode; }
    bool IsLogMode() const { return ViewMode() == kLogMode; }
    void ZoomIn();
    void ZoomOut();
    // Stores the value (also as the "Font Size" setting); the next reformat uses it.
    void SetFontSize(int value);
    int GetFontSize() const { return m_FontSize; }
    // The face of the current mode.
    const char* FaceName() const { return ViewMode() == kTextMode ? kTextFace : kFixedFace; }

    // ---- Driving -----------------------------------------------------------------------------
    // 1 when the background load finished (or its thread was joined); shows the load's progress.
    int PollLoad();
    // Redraws when force is set or the content changed; with reformat the font and the rendering
    // are rebuilt (not while a background load runs: then the load's progress is shown).
    void Refresh(bool reformat, bool force);
    // The timer's call: pending refreshes and the movement of the window over long renderings.
    void PeriodicUpdate();
    // Waits for a running background load to signal done (tests and benchmarks).
    bool WaitForLoad(std::chrono::milliseconds timeout) const { return m_Content.WaitForLoadDone(timeout); }

    // ---- State -------------------------------------------------------------------------------
    std::string_view Content() const;
    int64_t ContentLength() const { return m_Content.Length(); }
    int64_t Capacity() const { return m_Content.Capacity(); }
    int64_t RequestedSize() const { return m_Content.RequestedSize(); }
    bool IsTruncated() const { return m_Truncated; }
    bool IsLoading() const { return m_Loading; }
    char SourceKind() const { return m_SourceKind; }
    int64_t HexBaseOffset() const { return m_HexBaseOffset; }
    // The log block, newest line first, lines separated by CR LF.
    const std::string& LogBlock() const { return m_Log; }
    // Bytes of the log block with its NUL; 0 without one.
    int64_t LogLength() const { return m_HasLog ? static_cast<int64_t>(m_Log.size()) + 1 : 0; }
    // The current rendering and its line breaks.
    const std::string& Rendering() const { return m_Rendering; }
    int LineCount() const { return m_LineCount; }
    int WindowStart() const { return m_WindowStart; }
    int WindowEnd() const { return m_WindowEnd; }
    // What the control was last given by SetDisplayText.
    std::string_view DisplayText() const;
    // Bytes the model holds (content buffer, rendering, display text, log).
    int64_t AllocatedBytes() const;

    TextViewerContent& ContentForTesting() { return m_Content; }

private:
    void SetMode(char mode);
    bool LoadFile(const std::string& path);
    void CreateViewerFont();
    void FormatContent();
    void ReportFormatProgress(int64_t position, int64_t size);
    // keepPosition: the window moved; the control keeps its cursor and view.
    void SetDisplayText(bool keepPosition = false);
    void ScrollToEnd();

    TextViewerDisplay& m_Display;
    TextViewerContent m_Content;
    int m_FontSize = 0;
    char m_SourceKind = 'S';
    int m_OpenError = 0;  // errno of the last failed LoadFile
    bool m_Reformat = false;
    bool m_Truncated = false;
    bool m_Loading = false;
    bool m_ContentChanged = false;
    int64_t m_HexBaseOffset = 0;
    int64_t m_LimitK = 0;
    std::string m_Log;
    bool m_HasLog = false;
    std::string m_Rendering;
    int m_LineCount = 0;
    bool m_Displaying = false;
    std::string m_WindowedText;  // the shown text of renderings over the threshold
    int m_WindowStart = 0;
    int m_WindowEnd = kDisplayWindowLines;
};
