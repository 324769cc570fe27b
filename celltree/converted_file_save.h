#pragma once
// The save a document read from an older version asks for before the user goes on: message 400
// names the file; a user who may use Save As picks a name in a save dialog opening in the file's
// folder (else message 20126). The document is written at the full path the dialog gives back (a
// name without extension takes the kind's): the dialog asked about replacing that very file.

#include <functional>
#include <string>

enum class ConvertedSave {
    kNotAllowed,  // no Save As for this user: the document stays open from the old file
    kCancelled,   // the user cancelled the dialog: the open fails
    kSaveFailed,  // save answered false (or nothing was chosen)
    kSaved,
};

struct ConvertedSaveResult {
    ConvertedSave outcome = ConvertedSave::kCancelled;
    std::string path;  // the path the user chose (kSaved, kSaveFailed)
};

// openedPath: the file that was read. extension: the document kind's ("zxp"). saveAsAllowed:
// whether the user may use Save As. save writes the document at the path given; true when it did.
ConvertedSaveResult SaveConvertedDocument(const std::string& openedPath, const std::string& extension,
                                          bool saveAsAllowed, const std::function<bool(const std::string& path)>& save);
