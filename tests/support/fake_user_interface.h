#pragma once
// A user interface for tests: records every message box and splash request, and answers message
// boxes from a script (first scripted answer first), else with a fixed default answer.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/user_interface.h"
#include "support/end_running_test.h"

class FakeUserInterface : public IUserInterface {
public:
    // Queues answers for the next message boxes, in order.
    void ScriptAnswers(std::initializer_list<int> answers) {
        std::lock_guard<std::mutex> guard(lock_);
        answers_.insert(answers_.end(), answers.begin(), answers.end());
    }
    // The answer once the script is used up (IDOK unless changed).
    void SetDefaultAnswer(int answer) {
        std::lock_guard<std::mutex> guard(lock_);
        defaultAnswer_ = answer;
    }
    // Once more than `most` boxes were answered beyond the script, the test program ends with a
    // failure naming the running test: code that asks again whatever it is told would go round for
    // ever.
    void SetMostUnscriptedBoxes(size_t most) {
        std::lock_guard<std::mutex> guard(lock_);
        mostUnscripted_ = most;
    }
    void SetWebBrowserAvailable(bool available) { webBrowser_ = available; }

    int ShowMessageBox(const MessageBoxRequest& request) override {
        std::lock_guard<std::mutex> guard(lock_);
        boxes_.push_back(request);
        if (answers_.empty()) {
            if (++unscripted_ > mostUnscripted_)
                test_support::EndRunningTest("more than " + std::to_string(mostUnscripted_) +
                                             " message boxes beyond the scripted answers, the last \"" + request.text +
                                             "\"");
            return defaultAnswer_;
        }
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    bool ShowSplash(uint32_t milliseconds) override {
        std::lock_guard<std::mutex> guard(lock_);
        splashShows_.push_back(milliseconds);
        return true;
    }
    void CloseSplash() override {
        std::lock_guard<std::mutex> guard(lock_);
        ++splashCloses_;
    }
    bool IsWebBrowserAvailable() const override { return webBrowser_; }

    std::vector<MessageBoxRequest> Boxes() const {
        std::lock_guard<std::mutex> guard(lock_);
        return boxes_;
    }
    // The texts of the boxes shown, in order.
    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> texts;
        for (const auto& box : boxes_)
            texts.push_back(box.text);
        return texts;
    }
    std::vector<uint32_t> SplashShows() const {
        std::lock_guard<std::mutex> guard(lock_);
        return splashShows_;
    }
    int SplashCloses() const {
        std::lock_guard<std::mutex> guard(lock_);
        return splashCloses_;
    }

private:
    mutable std::mutex lock_;
    std::deque<int> answers_;
    int defaultAnswer_ = IDOK;
    size_t unscripted_ = 0;
    size_t mostUnscripted_ = SIZE_MAX;
    bool webBrowser_ = false;
    std::vector<MessageBoxRequest> boxes_;
    std::vector<uint32_t> splashShows_;
    int splashCloses_ = 0;
};
