// A message box asks its question in a moment however long the text put together for it: a
// language catalogue's text of a million placeholders, filled with a document's name, reaches the
// window as the start of that text cut where a box ends.

#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <string>

#include "foundation/language_catalogue.h"
#include "foundation/message_box_text.h"
#include "foundation/save_question.h"
#include "gui_test_support.h"
#include "resources/window_strings.h"

namespace {

class BoxTextTest : public WindowTest {};

TEST_F(BoxTextTest, TheSaveQuestionOfAMillionPlaceholdersIsCutBeforeTheWindowLaysItOut) {
    std::string line = std::to_string(window_string::kSaveChanges) + "\t";
    for (int i = 0; i < 1000000; ++i)
        line += "%1";
    std::unique_ptr<CLanguageCatalogue> catalogue = CLanguageCatalogue::Parse(line + "\n");
    ASSERT_NE(catalogue, nullptr);
    ASSERT_EQ(catalogue->GetEntryCount(), 1u);
    struct ProgramTextsAfter {
        ~ProgramTextsAfter() { SetProcessResourceModule(nullptr); }
    } restore;
    SetProcessResourceModule(catalogue.get());

    wxString asked;
    int answer = 0;
    wxTEST_DIALOG(answer = AskSaveChanges("Workshop.zxp"), Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                      asked = box->GetMessage();
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(asked.length(), kMaxBoxTextCharacters + 1) << "cut where a box ends, with an ellipsis";
    EXPECT_TRUE(asked.StartsWith("Workshop.zxpWorkshop.zxp"));
    EXPECT_TRUE(asked.EndsWith(wxString::FromUTF8("\xE2\x80\xA6")));
}

}  // namespace
