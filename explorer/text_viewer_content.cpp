#include "explorer/text_viewer_content.h"

#include <algorithm>
#include <cstring>
#include <new>

TextViewerContent::~TextViewerContent() { CancelLoad(); }

std::unique_ptr<char[]> TextViewerContent::Allocate(int64_t bytes) const {
    if (bytes <= 0 || (allocationLimit_ > 0 && bytes > allocationLimit_))
        return nullptr;
    return std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<size_t>(bytes)]);
}

bool TextViewerContent::EnsureCapacity(int64_t n) {
    if (requested_ < n) {
        CancelLoad();
        buffer_.reset();
        {
            std::lock_guard lock(mutex_);
            length_ = 0;
        }
        requested_ = n;
        capacity_ = std::max(static_cast<int64_t>(static_cast<double>(n) * 1.25), n + 1);
        buffer_ = Allocate(capacity_);
        if (!buffer_) {
            capacity_ = kFallbackCapacity;
            buffer_ = Allocate(capacity_);
        }
    }
    if (!buffer_) {
        requested_ = 0;
        capacity_ = 0;
    }
    return buffer_ != nullptr;
}

std::string_view TextViewerContent::Bytes() const {
    if (!buffer_)
        return {};
    return {buffer_.get(), static_cast<size_t>(Length())};
}

int64_t TextViewerContent::Length() const {
    std::lock_guard lock(mutex_);
    return length_;
}

int64_t TextViewerContent::Assign(std::string_view bytes) {
    Clear();
    return Append(bytes);
}

int64_t TextViewerContent::Append(std::string_view bytes) {
    if (!buffer_)
        return 0;
    std::lock_guard lock(mutex_);
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(bytes.size()), Room() - length_);
    if (count > 0) {
        std::memcpy(buffer_.get() + length_, bytes.data(), static_cast<size_t>(count));
        length_ += count;
    }
    buffer_[length_] = '\0';
    return length_;
}

void TextViewerContent::Clear() {
    CancelLoad();
    std::lock_guard lock(mutex_);
    length_ = 0;
    if (buffer_)
        buffer_[0] = '\0';
}

int64_t TextViewerContent::ReadAll(std::FILE* file) {
    if (!buffer_)
        return 0;
    const int64_t wanted = std::min(requested_, Room());
    const size_t got = wanted > 0 ? std::fread(buffer_.get(), 1, static_cast<size_t>(wanted), file) : 0;
    std::lock_guard lock(mutex_);
    length_ = static_cast<int64_t>(got);
    buffer_[length_] = '\0';
    return length_;
}

void TextViewerContent::StartLoad(std::FILE* file, std::chrono::milliseconds waitForStart) {
    CancelLoad();
    std::unique_lock lock(mutex_);
    file_.reset(file);
    length_ = 0;
    readPosition_ = 0;
    started_ = false;
    done_ = false;
    cancel_ = false;
    thread_ = std::thread(&TextViewerContent::LoadThreadProc, this);
    signal_.wait_for(lock, waitForStart, [this] { return started_; });
}

void TextViewerContent::LoadThreadProc() {
    const int64_t total = requested_;
    const int64_t room = Room();
    char* const buffer = buffer_.get();
    {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    signal_.notify_all();
    for (;;) {
        std::lock_guard lock(mutex_);
        if (cancel_ || readPosition_ >= total)
            break;
        // Never beyond the buffer, even when it is the small fallback one.
        const int64_t chunk = std::min({total - readPosition_, kLoadChunk, std::max<int64_t>(0, room - readPosition_)});
        if (chunk > 0) {
            const size_t got = std::fread(buffer + readPosition_, 1, static_cast<size_t>(chunk), file_.get());
            length_ += static_cast<int64_t>(got);
            buffer[length_] = '\0';
        }
        readPosition_ += kLoadChunk;
    }
    {
        std::lock_guard lock(mutex_);
        file_.reset();
        done_ = true;
    }
    signal_.notify_all();
}

void TextViewerContent::CancelLoad() {
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
    }
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    cancel_ = false;
    started_ = false;
    done_ = false;
    file_.reset();
}

TextViewerContent::LoadState TextViewerContent::GetLoadState() const {
    std::lock_guard lock(mutex_);
    return {started_, done_, readPosition_};
}

void TextViewerContent::ResetLoadSignals() {
    std::lock_guard lock(mutex_);
    started_ = false;
    done_ = false;
}

void TextViewerContent::JoinLoadThread() {
    if (thread_.joinable())
        thread_.join();
}

bool TextViewerContent::WaitForLoadDone(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return signal_.wait_for(lock, timeout, [this] { return done_; });
}
