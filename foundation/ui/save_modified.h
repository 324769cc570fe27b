#pragma once
// The close question and Save As of a document kept by wx (the shop floor's, the job's): the
// program's own save question and file dialog in place of wx's, so every document type asks alike.

#include <wx/string.h>

class wxDocument;

// Nothing to ask for an unchanged document (true). Otherwise the question naming the document's
// file, or its title while it has none: Yes saves (true when saved), No drops the changes (true),
// Cancel keeps the document open (false).
bool AskToSaveModified(wxDocument& document);
// The name the question gives: the document's file, or its title while it has none.
wxString SaveQuestionName(const wxDocument& document);

// File > Save As: the program's file dialog offers the template's files under its name, in the
// file's folder; a name without extension gets the template's, and replacing a file is asked about
// for that very name. True when the document was saved under the chosen name.
bool SaveDocumentAs(wxDocument& document);
