#include "explorer/text_viewer_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/process_state.h"
#include "foundation/registry_settings.h"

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

TextViewerModel::TextViewerModel(TextViewerDisplay& display, int screenHeight) : display_(display) {
    fontSize_ = GetFontSizeSetting();
    if (fontSize_ <= 0) {
        fontSize_ = 43200 / std::max(1, screenHeight) + 12;
        SetFontSizeSetting(fontSize_);
    }
    CreateViewerFont();
}

TextViewerModel::~TextViewerModel() = default;

// ---- Content ------------------------------------------------------------------------------------

std::string_view TextViewerModel::Content() const { return loading_ ? std::string_view() : content_.Bytes(); }

int64_t TextViewerModel::OpenFile(const std::string& path) {
    if (!LoadFile(path) && content_.HasBuffer())
        content_.Append(kOpenFailedText);
    Refresh(true, false);
    return content_.Length();
}

bool TextViewerModel::LoadFile(const std::string& path) {
    content_.CancelLoad();
    loading_ = false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    content_.Clear();
    sourceKind_ = 'F';
    bool opened = file != nullptr;
    if (opened) {
        truncated_ = false;
        hexBaseOffset_ = 0;
        limitK_ = GetFileViewMaxSizeK();
        const int64_t limit = limitK_ * 1024;
        int64_t length = 0;
        bool haveBuffer;
        if (KnownFileLength(file, length)) {
            if (length > limit) {
                truncated_ = true;
                haveBuffer = content_.EnsureCapacity(limit + 1024);
            } else {
                haveBuffer = content_.EnsureCapacity(length);
            }
        } else {
            haveBuffer = content_.EnsureCapacity(32768);
        }
        if (haveBuffer && content_.RequestedSize() > TextViewerContent::kLoadChunk) {
            loading_ = true;
            display_.SetEnabled(false);
            content_.StartLoad(file, kLoadStartWait);
            file = nullptr;
        } else if (haveBuffer) {
            content_.ReadAll(file);
            reformat_ = true;
        }
        if (file)
            std::fclose(file);
    }
    contentChanged_ = true;
    return opened;
}

int64_t TextViewerModel::SetText(std::string_view text) {
    truncated_ = false;
    sourceKind_ = 'S';
    loading_ = false;
    content_.Clear();
    if (content_.EnsureCapacity(static_cast<int64_t>(text.size())))
        content_.Assign(text);
    contentChanged_ = true;
    hexBaseOffset_ = 0;
    Refresh(true, false);
    return content_.Length();
}

int64_t TextViewerModel::SetBuffer(const char* data, int64_t length, int64_t offset) {
    truncated_ = false;
    sourceKind_ = 'S';
    loading_ = false;
    content_.Clear();
    int64_t kept = 0;
    if (data != nullptr && content_.EnsureCapacity(32768)) {
        length = std::max<int64_t>(0, length);
        kept = std::min({length, content_.RequestedSize() - 1, content_.Room()});
        content_.Assign(std::string_view(data + (length - kept), static_cast<size_t>(kept)));
        hexBaseOffset_ = offset + (length - kept);
    }
    contentChanged_ = true;
    Refresh(true, false);
    return kept;
}

void TextViewerModel::AddLogLine(const char* text) {
    if (text == nullptr) {
        log_.clear();
        log_.shrink_to_fit();
        hasLog_ = false;
    } else {
        const std::string_view line = TrimLogLine(text);
        if (line.empty())
            return;
        if (hasLog_)
            log_.insert(0, std::string(line) + "\r\n");
        else
            log_.assign(line);
        hasLog_ = true;
    }
    if (IsLogMode())
        Refresh(true, true);
}

// ---- Mode and zoom ------------------------------------------------------------------------------

void TextViewerModel::SetMode(char mode) {
    if (g_viewMode.exchange(mode) != mode)
        Refresh(true, true);
}

void TextViewerModel::ZoomIn() {
    SetFontSize(kViewerFontSizes[std::min(FindFontSizeIndex(fontSize_) + 1, kViewerFontSizeCount - 1)]);
    Refresh(true, true);
}

void TextViewerModel::ZoomOut() {
    SetFontSize(kViewerFontSizes[std::max(FindFontSizeIndex(fontSize_) - 1, 0)]);
    Refresh(true, true);
}

void TextViewerModel::SetFontSize(int value) {
    fontSize_ = value;
    SetFontSizeSetting(value);
    reformat_ = true;
}

// ---- Driving ------------------------------------------------------------------------------------

int TextViewerModel::PollLoad() {
    int result = 0;
    const TextViewerContent::LoadState state = content_.GetLoadState();
    if (state.done) {
        display_.SetEnabled(true);
        content_.ResetLoadSignals();
        loading_ = false;
        result = 1;
        Refresh(true, true);
    } else if (state.started) {
        display_.ShowText(LoadingText(state.readPosition, content_.RequestedSize()));
        reformat_ = true;
    } else if (content_.HasLoadThread()) {
        content_.JoinLoadThread();
        result = 1;
    }
    Refresh(reformat_, false);
    return result;
}

void TextViewerModel::Refresh(bool reformat, bool force) {
    if (!force)
        force = contentChanged_;
    if (!force)
        return;
    contentChanged_ = false;
    display_.BeginUpdate();
    if (reformat) {
        CreateViewerFont();
        if (loading_)
            display_.ShowText(LoadingText(content_.GetLoadState().readPosition, content_.RequestedSize()));
        else
            FormatContent();
    }
    display_.EndUpdate();
}

void TextViewerModel::PeriodicUpdate() {
    Refresh(reformat_, false);
    if (!displaying_ || loading_ || lineCount_ <= kDisplayWindowThreshold)
        return;
    const int first = display_.FirstVisibleLine();
    if (first >= windowStart_ && first <= windowStart_ + kWindowKeepAhead)
        return;
    windowStart_ = std::max(0, first - kWindowLead);
    windowEnd_ = windowStart_ + kDisplayWindowLines;
    SetDisplayText();
    display_.ScrollToLine(first);
}

// ---- Formatting ---------------------------------------------------------------------------------

void TextViewerModel::CreateViewerFont() { display_.ApplyFont(FaceName(), fontSize_); }

void TextViewerModel::FormatContent() {
    lineCount_ = 0;
    const char mode = ViewMode();
    const std::string_view content = content_.Bytes();
    const FormatProgress progress = [this](int64_t position, int64_t size) { ReportFormatProgress(position, size); };
    ViewerRendering rendering;
    if (!content.empty() && mode == kTextMode) {
        rendering = RenderText(content, truncated_, limitK_, progress);
    } else if (!content.empty() && mode == kBinaryMode) {
        HexMetrics metrics;
        if (display_.MeasureHex(metrics))
            rendering = RenderHex(content, hexBaseOffset_, metrics, truncated_, limitK_, progress);
    } else if (hasLog_ && mode == kLogMode) {
        rendering.text = log_;
    }
    rendering_ = std::move(rendering.text);
    lineCount_ = rendering.lineCount;
    const auto size = static_cast<int64_t>(content.size());
    ReportFormatProgress(size, size);
    windowStart_ = 0;
    windowEnd_ = kDisplayWindowLines;
    // Content set from memory opens at its end; a long one needs the window there too.
    const bool showEnd = sourceKind_ == 'S' && mode != kLogMode;
    if (showEnd && lineCount_ > kDisplayWindowThreshold) {
        windowEnd_ = lineCount_ + 1;
        windowStart_ = windowEnd_ - kDisplayWindowLines;
    }
    SetDisplayText();
    if (showEnd)
        ScrollToEnd();
}

void TextViewerModel::ReportFormatProgress(int64_t position, int64_t size) {
    const std::string text = FormatProgressText(position, size);
    if (!text.empty())
        display_.ShowText(text);
    if (position == size && size > kFormatProgressMinSize)
        Refresh(false, true);
}

void TextViewerModel::SetDisplayText() {
    displaying_ = true;
    if (lineCount_ <= kDisplayWindowThreshold) {
        windowedText_.clear();
        windowedText_.shrink_to_fit();
        display_.ShowText(rendering_);
        return;
    }
    windowedText_ = WindowedDisplayText(rendering_, lineCount_, windowStart_, windowEnd_);
    display_.ShowText(windowedText_);
}

std::string_view TextViewerModel::DisplayText() const {
    if (!displaying_)
        return {};
    return lineCount_ <= kDisplayWindowThreshold ? std::string_view(rendering_) : std::string_view(windowedText_);
}

void TextViewerModel::ScrollToEnd() { display_.ScrollToEnd(FindLastTextLine(DisplayText()).emptyLinesAfter); }

int64_t TextViewerModel::AllocatedBytes() const {
    return content_.Capacity() +
           static_cast<int64_t>(rendering_.capacity() + windowedText_.capacity() + log_.capacity());
}
