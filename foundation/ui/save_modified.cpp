#include "foundation/ui/save_modified.h"

#include <wx/docview.h>

#include "foundation/save_question.h"
#include "foundation/user_interface.h"

bool AskToSaveModified(wxDocument& document) {
    if (!document.IsModified())
        return true;
    const wxString path = document.GetFilename();
    const wxString name = path.empty() ? document.GetUserReadableName() : path;
    switch (AskSaveChanges(name.utf8_string())) {
    case IDYES: return document.Save();
    case IDNO: document.Modify(false); return true;
    default: return false;
    }
}
