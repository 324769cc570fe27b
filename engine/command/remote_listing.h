#pragma once
// The names of one remote folder listing reply, as the first protocol answers a directory read.

#include <list>
#include <string>

#include "vexa/plugin.h"

// Appends the names of one listing reply: a count byte, then that many NUL-terminated names.
// Names running past the reply's data (DataLength, or the whole buffer when it is 0) are not
// taken.
void TakeRemoteListingNames(const ProtocolMessage& msg, std::list<std::string>& names);
