// A name holding a line break, a terminal escape or a right-to-left override is shown with them
// visible in every place outside the views that draws or logs it: message boxes (the box itself,
// whatever text a core routine put together), the status bar, the trace.

#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "gui_test_support.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/status_bar.h"

namespace {

const std::string kHostileName =
    "Mill\n1\x1B[2J cn\xE2\x80\xAE"
    "cn.exe";
const std::string kShownName = "Mill\\x0A1\\x1B[2J cn\\u202Ecn.exe";

// No control or bidirectional control left to obey, except the line breaks a box's text may have.
bool ObeysNothingBut(const wxString& text, bool lineBreaks) {
    for (wxUniChar c : text) {
        const wxUniChar::value_type v = c.GetValue();
        if (lineBreaks && v == '\n')
            continue;
        if (v < 0x20 || (v >= 0x7F && v < 0xA0) || v == 0x061C || v == 0x200E || v == 0x200F ||
            (v >= 0x202A && v <= 0x202E) || (v >= 0x2066 && v <= 0x2069) || v == 0x2028 || v == 0x2029)
            return false;
    }
    return true;
}

class NamesShownTest : public WindowTest {};

TEST_F(NamesShownTest, AHostileNameIsShownNeverObeyedWhereverItIsDrawnOrLogged) {
    struct Place {
        const char* where;
        std::function<wxString()> show;  // puts the name in the place and gives back what is drawn
        bool lineBreaks;                 // the place keeps the line breaks of its own text
    };
    const Place places[] = {
        {"a message box",
         [] {
             MessageBoxRequest request;
             request.text = "Delete " + kHostileName + "?\n\nIt cannot be undone.";
             request.type = MB_YESNO;
             wxString shown;
             CWxUserInterface ui;
             wxTEST_DIALOG(ui.ShowMessageBox(request), Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                               shown = box->GetMessage();
                               return wxID_NO;
                           }));
             // The box cannot tell a name's line break from its text's own: that one stays, and is the
             // formatting's to show (DisplayName); every other control is shown.
             EXPECT_EQ(shown, wxString::FromUTF8("Delete Mill\n1\\x1B[2J cn\\u202Ecn.exe?\n\nIt cannot be undone."));
             return shown;
         },
         true},
        {"the status bar",
         [this] {
             frame->SetStatusPaneText(0, wxString::Format("Loading %s...", wxString::FromUTF8(kHostileName)));
             const wxString shown = frame->GetZStatusBar()->GetStatusText(0);
             EXPECT_EQ(shown, wxString::FromUTF8("Loading " + kShownName + "..."));
             return shown;
         },
         false},
        {"the trace",
         [] {
             ResetTraceStateForTesting();
             VEXA_debug_settracemode(1);
             const std::string traceFile = VEXA_debug_gettracefilename();
             WriteTrace("Opened " + kHostileName);
             VEXA_debug_settracemode(0);
             ResetTraceStateForTesting();
             std::ifstream in(traceFile);
             std::string line;
             std::string opened;
             while (std::getline(in, line))
                 if (line.find("Opened ") != std::string::npos)
                     opened = line.substr(line.find("Opened "));
             // One line: the name's line break cannot start a line of its own.
             EXPECT_EQ(opened, "Opened Mill\\0101\\027[2J cn\\226\\128\\174cn.exe");
             return wxString::FromUTF8(opened);
         },
         false},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.where);
        const wxString shown = place.show();
        EXPECT_FALSE(shown.empty());
        EXPECT_TRUE(ObeysNothingBut(shown, place.lineBreaks)) << shown;
    }
}

}  // namespace
