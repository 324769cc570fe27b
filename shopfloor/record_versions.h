#pragma once
// The version rule every shop-floor record follows: a newer record stops the load after
// message 243, an older one marks the document as converted.

#include <cstdint>

// Throws platform::UserException after the message when version > current; marks the file
// converted when version != current.
void CheckRecordVersion(uint32_t version, uint32_t current);
