#pragma once
// The close question of a document kept by wx (the shop floor's, the job's): the program's own
// save question in place of wx's, so every document type asks alike.

class wxDocument;

// Nothing to ask for an unchanged document (true). Otherwise the question naming the document's
// file, or its title while it has none: Yes saves (true when saved), No drops the changes (true),
// Cancel keeps the document open (false).
bool AskToSaveModified(wxDocument& document);
