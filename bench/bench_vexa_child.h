// What the window benchmarks that time Vexa in a child process share: the child's word to its
// parent that it reached its first idle event, and the Vexa application the child runs.
#pragma once

#include <unistd.h>
#include <wx/app.h>

#include <cstdio>
#include <cstdlib>

#include "celltree/cell_doc.h"
#include "foundation/user_interface.h"
#include "shell/ui/cell_document.h"
#include "shell/ui/dnc_app.h"

// The descriptor on which a child reports to its parent.
inline constexpr int kBenchReportFd = 3;

// One line "idle" to the parent; a child that cannot say it ends at once.
inline void ReportChildIdle() {
    const char line[] = "idle\n";
    if (::write(kBenchReportFd, line, sizeof line - 1) < 0)
        std::_Exit(3);
}

// A failed wx assertion ends the child at once, said on stderr: the default handler would wait on
// a box nobody answers, and the parent would wait for ever.
inline void MakeAssertionsFatal() {
    wxSetAssertHandler(
        [](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
            std::fprintf(stderr, "wx assertion \"%s\" failed in %s() at %s:%d: %s\n", cond.utf8_str().data(),
                         func.utf8_str().data(), file.utf8_str().data(), line, msg.utf8_str().data());
            std::abort();
        });
}

// Vexa on the document named last on its command line (after "--child ..."), its boxes answered
// by nobody; once, on its first idle event at which ReadyToReport agrees, it reports and then
// does what OnBenchIdle says.
class BenchVexaApp : public CDNCApp {
public:
    bool OnInit() override {
        MakeAssertionsFatal();
        SetUserInterface(&m_Quiet);
        SetArguments({argv[argc - 1].utf8_string()});
        if (!CDNCApp::OnInit())
            return false;
        Bind(wxEVT_IDLE, &BenchVexaApp::OnFirstIdle, this);
        return true;
    }

protected:
    virtual void OnBenchIdle() {}
    // Whether the child reports at this idle event; until then it asks again at the next one.
    virtual bool ReadyToReport() { return true; }

private:
    void OnFirstIdle(wxIdleEvent& event) {
        event.Skip();
        if (!ReadyToReport()) {
            event.RequestMore();
            return;
        }
        Unbind(wxEVT_IDLE, &BenchVexaApp::OnFirstIdle, this);
        ReportChildIdle();
        OnBenchIdle();
    }

    NullUserInterface m_Quiet;
};

// Vexa that reports once its cell document is open and the document's start-up work is over:
// opening runs the start-up walk of every machine on a task thread behind a progress box, for
// seconds in a large shop, and idle events come meanwhile (inside the box's own loop).
class OpenedShopBenchApp : public BenchVexaApp {
protected:
    bool ReadyToReport() override {
        if (CCellDoc::GetCurrentCancelDialog() != nullptr || GetDocManager() == nullptr)
            return false;
        bool opened = false;
        for (const auto& documents : GetDocumentsByTemplate())
            for (IShellDocument* document : documents)
                if (auto* cell = dynamic_cast<CCellDocument*>(document)) {
                    opened = true;
                    if (cell->GetModel().HasRunningTaskThreads())
                        return false;
                }
        return opened;
    }
};
