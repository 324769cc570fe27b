#pragma once
// The readable text copy of a cell tree written beside the document on save (when the
// "writeZXPXML" switch is on). Nothing reads it back; it is meant for people and outside tools.

#include <cstdint>
#include <string>

class CRootNode;

// The export's path for a document path: a final ".zxp" (any case) becomes ".xml"; any other
// name gets ".xml" appended, so the export never lands on the document or on an unrelated file.
std::string MakeTextExportPath(const std::string& documentPath);

// Writes the whole export (LF line ends) as documents are written: a new file takes the place of
// an earlier one, another user's link there is refused; its permission bits stay within maxMode.
// Every value is escaped (EscapeExportText): no text of the tree adds an element or a line.
// False, with a trace line naming the file and why, when it is not written.
bool WriteTreeTextExport(const std::string& exportPath, const std::string& title, const CRootNode& root,
                         int firstPassiveFTPPort, int lastPassiveFTPPort, uint32_t maxMode = 07777);
