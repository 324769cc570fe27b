/*
 * Shows content as text or as a hex dump, or shows a separate log block, in a control reached
 * through m_Display. The content setters fill m_Content, mark it changed and call Refresh, which
 * runs FormatContent to build m_Rendering and SetDisplayText to hand it over. A large request is
 * read by the loader thread instead, so PollLoad has to be called repeatedly until it sees the
 * load done and formats the result. Long renderings reach the control through a window of lines
 * that PeriodicUpdate moves after the user has scrolled.
 */
#include "explorer/text_viewer_model.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/process_state.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "platform/safe_file.h"
#include "resources/window_strings.h"

namespace {

std::atomic<char> g_viewMode{TextViewerModel::kTextMode};

const ProcessStateReset g_resetViewMode("text viewer mode", [] { g_viewMode = TextViewerModel::kTextMode; });

constexpr std::chrono::milliseconds kLoadStartWait{1000};
constexpr int kWindowKeepAhead = 75;  // the window moves once the top line is further below its start
constexpr int kWindowLead = 25;       // a moved window starts this many lines above the top line

// The file's length when it is a regular file.
bool KnownFileLength(std::FILE* file, int64_t& length) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    length = static_cast<int64_t>(info.st_size);
    return true;
}

}  // namespace

char TextViewerModel::ViewMode() { return g_viewMode.load(); }

TextViewerModel::TextViewerModel(TextViewerDisplay& display, int screenHeight) : m_Display(display) {
    m_FontSize = GetFontSizeSetting();
    if (m_FontSize <= 0) {
        // Lower screens get a larger value: 1080 pixels give 43200 / 1080 + 12 = 52. The max keeps
        // a height of 0 from dividing by zero, and the result is stored so that later viewers
        // start from it.
        m_FontSize = 43200 / std::max(1, screenHeight) + 12;
        SetFontSizeSetting(m_FontSize);
    }
    CreateViewerFont();
}

TextViewerModel::~TextViewerModel() = default;

// ---- Content ------------------------------------------------------------------------------------

std::string_view TextViewerModel::Content() const { return m_Loading ? std::string_view() : m_Content.Bytes(); }

int64_t TextViewerModel::OpenFile(const std::string& path) {
    // LoadFile clears the content before it reports failure, so the message starts at the first
    // byte. It needs a buffer left from earlier content; without one nothing is appended.
    if (!LoadFile(path) && m_Content.HasBuffer()) {
        m_Content.Append(LoadResourceString(window_string::kViewerOpenFailed));
        // A node naming a FIFO, a device or a folder says why nothing is shown.
        if (m_OpenError == EINVAL || m_OpenError == EISDIR)
            m_Content.Append("\n" + path + ": " + platform::NamedFileOpenErrorText(m_OpenError));
    }
    // Draws without force because LoadFile marks the content changed on failure too.
    Refresh(true, false);
    return m_Content.Length();
}

bool TextViewerModel::LoadFile(const std::string& path) {
    m_Content.CancelLoad();
    m_Loading = false;
    // Never blocks on a FIFO a document or a listing names, and reads regular files only.
    std::FILE* file = nullptr;
    m_OpenError = 0;
    if (const int fd = platform::OpenNamedFileForReading(path.c_str()); fd < 0) {
        // Saved at once, as later calls such as close may overwrite errno.
        m_OpenError = errno;
    } else if ((file = ::fdopen(fd, "rb")) == nullptr) {
        m_OpenError = errno;
        ::close(fd);
    }
    // Empties the content but keeps the buffer, so a following file that fits reuses it.
    m_Content.Clear();
    m_SourceKind = 'F';
    bool opened = file != nullptr;
    if (opened) {
        m_Truncated = false;
        m_HexBaseOffset = 0;
        m_LimitK = GetFileViewMaxSizeK();
        const int64_t limit = m_LimitK * 1024;
        int64_t length = 0;
        bool haveBuffer;
        if (KnownFileLength(file, length)) {
            if (length > limit) {
                m_Truncated = true;
                // Over the limit, 1024 bytes more than the limit are requested: a limit of 100 K
                // asks for 103424 bytes.
                haveBuffer = m_Content.EnsureCapacity(limit + 1024);
            } else {
                haveBuffer = m_Content.EnsureCapacity(length);
            }
        } else {
            haveBuffer = m_Content.EnsureCapacity(32768);
        }
        // EnsureCapacity does not lower an earlier, larger request, so a small file opened after a
        // large one also takes the background path.
        if (haveBuffer && m_Content.RequestedSize() > TextViewerContent::kLoadChunk) {
            m_Loading = true;
            m_Display.SetEnabled(false);
            m_Content.StartLoad(file, kLoadStartWait);
            // The content owns and closes the file from here on; clearing the pointer keeps the
            // fclose below from closing it twice.
            file = nullptr;
        } else if (haveBuffer) {
            m_Content.ReadAll(file);
            m_Reformat = true;
        }
        if (file)
            std::fclose(file);
    }
    m_ContentChanged = true;
    return opened;
}

int64_t TextViewerModel::SetText(std::string_view text) {
    m_Truncated = false;
    m_SourceKind = 'S';
    // Must be off before Refresh, which would otherwise show load progress in place of the text.
    // Clear then joins a loader that is still running.
    m_Loading = false;
    m_Content.Clear();
    if (m_Content.EnsureCapacity(static_cast<int64_t>(text.size())))
        m_Content.Assign(text);
    m_ContentChanged = true;
    m_HexBaseOffset = 0;
    Refresh(true, false);
    return m_Content.Length();
}

int64_t TextViewerModel::SetBuffer(const char* data, int64_t length, int64_t offset) {
    m_Truncated = false;
    m_SourceKind = 'S';
    m_Loading = false;
    m_Content.Clear();
    int64_t kept = 0;
    if (data != nullptr && m_Content.EnsureCapacity(32768)) {
        length = std::max<int64_t>(0, length);
        // Keeps the tail of the block. On a new buffer with a request of 32768, a length of 40000
        // at offset 1000 keeps 32767 bytes, drops the first 7233 and moves the hex base to 8233.
        kept = std::min({length, m_Content.RequestedSize() - 1, m_Content.Room()});
        m_Content.Assign(std::string_view(data + (length - kept), static_cast<size_t>(kept)));
        m_HexBaseOffset = offset + (length - kept);
    }
    m_ContentChanged = true;
    Refresh(true, false);
    return kept;
}

void TextViewerModel::AddLogLine(const char* text) {
    if (text == nullptr) {
        // Null drops the whole log and gives its memory back.
        m_Log.clear();
        m_Log.shrink_to_fit();
        m_HasLog = false;
    } else {
        // A log line holds names: shown, never obeyed (one line stays one line).
        const std::string line = DisplayName(TrimLogLine(text));
        if (line.empty())
            return;
        // The break goes between entries and not after the last one, so the block has no trailing
        // empty line.
        if (m_HasLog)
            m_Log.insert(0, line + "\r\n");
        else
            m_Log.assign(line);
        m_HasLog = true;
    }
    if (IsLogMode())
        Refresh(true, true);
}

// ---- Mode and zoom ------------------------------------------------------------------------------

void TextViewerModel::SetMode(char mode) {
    // The exchange stores the mode and returns the old one in a single step; choosing the current
    // mode again redraws nothing.
    if (g_viewMode.exchange(mode) != mode)
        Refresh(true, true);
}

void TextViewerModel::ZoomIn() {
    // The index is that of the first table size not below the current one, and the clamp makes
    // zooming stop at the largest entry.
    SetFontSize(kViewerFontSizes[std::min(FindFontSizeIndex(m_FontSize) + 1, kViewerFontSizeCount - 1)]);
    Refresh(true, true);
}

void TextViewerModel::ZoomOut() {
    SetFontSize(kViewerFontSizes[std::max(FindFontSizeIndex(m_FontSize) - 1, 0)]);
    Refresh(true, true);
}

void TextViewerModel::SetFontSize(int value) {
    m_FontSize = value;
    SetFontSizeSetting(value);
    m_Reformat = true;
}

// ---- Driving ------------------------------------------------------------------------------------

int TextViewerModel::PollLoad() {
    // One background load returns 1 from two polls: the first sees done, clears the signals and
    // formats; the next finds neither signal set and joins the ended thread. Polls after that
    // return 0 until another load.
    int result = 0;
    const TextViewerContent::LoadState state = m_Content.GetLoadState();
    if (state.done) {
        m_Display.SetEnabled(true);
        m_Content.ResetLoadSignals();
        // Cleared before the Refresh below, which then formats the content instead of showing
        // progress.
        m_Loading = false;
        result = 1;
        Refresh(true, true);
    } else if (state.started || m_Loading) {
        // A thread slow to start counts as loading too: it is never given up half-way.
        m_Display.ShowText(LoadingText(state.readPosition, m_Content.RequestedSize()));
        m_Reformat = true;
    } else if (m_Content.HasLoadThread()) {
        m_Content.JoinLoadThread();
        result = 1;
    }
    Refresh(m_Reformat, false);
    return result;
}

void TextViewerModel::Refresh(bool reformat, bool force) {
    if (!force)
        force = m_ContentChanged;
    if (!force)
        return;
    // Cleared before the rebuild, because FormatContent can come back here through
    // ReportFormatProgress. That inner call passes reformat as false, so it repaints without
    // formatting again.
    m_ContentChanged = false;
    m_Display.BeginUpdate();
    if (reformat) {
        CreateViewerFont();
        if (m_Loading)
            m_Display.ShowText(LoadingText(m_Content.GetLoadState().readPosition, m_Content.RequestedSize()));
        else
            FormatContent();
    }
    m_Display.EndUpdate();
}

void TextViewerModel::PeriodicUpdate() {
    Refresh(m_Reformat, false);
    if (!m_Displaying || m_Loading || m_LineCount <= kDisplayWindowThreshold)
        return;
    // The control's line number is also the rendering's, because WindowedDisplayText keeps a break
    // for each line outside the window.
    const int first = m_Display.FirstVisibleLine();
    if (first >= m_WindowStart && first <= m_WindowStart + kWindowKeepAhead)
        return;
    m_WindowStart = std::max(0, first - kWindowLead);
    m_WindowEnd = m_WindowStart + kDisplayWindowLines;
    SetDisplayText(true);
    m_Display.ScrollToLine(first);
}

// ---- Formatting ---------------------------------------------------------------------------------

void TextViewerModel::CreateViewerFont() { m_Display.ApplyFont(FaceName(), m_FontSize); }

void TextViewerModel::FormatContent() {
    m_LineCount = 0;
    const char mode = ViewMode();
    // A view into the content buffer, not a copy. Refresh comes here only when no load is running,
    // so the bytes hold still during formatting.
    const std::string_view content = m_Content.Bytes();
    const FormatProgress progress = [this](int64_t position, int64_t size) { ReportFormatProgress(position, size); };
    ViewerRendering rendering;
    if (!content.empty() && mode == kTextMode) {
        rendering = RenderText(content, m_Truncated, m_LimitK, progress);
    } else if (!content.empty() && mode == kBinaryMode) {
        HexMetrics metrics;
        // When the widths cannot be measured the rendering stays empty and an empty text is shown.
        if (m_Display.MeasureHex(metrics))
            rendering = RenderHex(content, m_HexBaseOffset, metrics, m_Truncated, m_LimitK, progress);
    } else if (m_HasLog && mode == kLogMode) {
        rendering.text = m_Log;
    }
    m_Rendering = std::move(rendering.text);
    m_LineCount = rendering.lineCount;
    const auto size = static_cast<int64_t>(content.size());
    // Has to come before SetDisplayText: it may put the done message into the control, which the
    // rendering then replaces.
    ReportFormatProgress(size, size);
    m_WindowStart = 0;
    m_WindowEnd = kDisplayWindowLines;
    // Content set from memory opens at its end; a long one needs the window there too.
    const bool showEnd = m_SourceKind == 'S' && mode != kLogMode;
    if (showEnd && m_LineCount > kDisplayWindowThreshold) {
        // m_LineCount counts breaks, and there is one line more than breaks. With 1000 breaks and
        // a 200-line window, the end is 1001 and the start 801, which includes the last line.
        m_WindowEnd = m_LineCount + 1;
        m_WindowStart = m_WindowEnd - kDisplayWindowLines;
    }
    SetDisplayText();
    // Follows SetDisplayText because ShowText scrolls to the top.
    if (showEnd)
        ScrollToEnd();
}

void TextViewerModel::ReportFormatProgress(int64_t position, int64_t size) {
    const std::string text = FormatProgressText(position, size);
    // The text is empty at positions that report nothing, and the control then keeps what it
    // shows.
    if (!text.empty())
        m_Display.ShowText(text);
    if (position == size && size > kFormatProgressMinSize)
        Refresh(false, true);
}

void TextViewerModel::SetDisplayText(bool keepPosition) {
    m_Displaying = true;
    // DisplayText makes the same comparison to pick its string, so the two must change together.
    // The windowed copy is freed here, as the rendering itself is shown.
    if (m_LineCount <= kDisplayWindowThreshold) {
        m_WindowedText.clear();
        m_WindowedText.shrink_to_fit();
        m_Display.ShowText(m_Rendering);
        return;
    }
    m_WindowedText = WindowedDisplayText(m_Rendering, m_LineCount, m_WindowStart, m_WindowEnd);
    if (keepPosition)
        m_Display.ReplaceText(m_WindowedText);
    else
        m_Display.ShowText(m_WindowedText);
}

std::string_view TextViewerModel::DisplayText() const {
    if (!m_Displaying)
        return {};
    return m_LineCount <= kDisplayWindowThreshold ? std::string_view(m_Rendering) : std::string_view(m_WindowedText);
}

// Counts empty lines in the displayed text, where lines outside the window are blank. The window
// must therefore already cover the end, as FormatContent arranges for content set from memory.
void TextViewerModel::ScrollToEnd() { m_Display.ScrollToEnd(FindLastTextLine(DisplayText()).emptyLinesAfter); }

int64_t TextViewerModel::AllocatedBytes() const {
    // Adds capacities and not lengths, so reserved but unused memory counts too.
    return m_Content.Capacity() +
           static_cast<int64_t>(m_Rendering.capacity() + m_WindowedText.capacity() + m_Log.capacity());
}
