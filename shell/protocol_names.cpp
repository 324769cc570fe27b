/*
 * Passes both enumerations on to theProtocolLibrary; nothing about their position is kept here.
 */
#include "shell/protocol_names.h"

#include "engine/plugin/protocol_library.h"

bool GetNextIncludedProtocolName(std::string* name) { return theProtocolLibrary.GetNextIncludedName(name); }

bool GetNextOptionalProtocolName(std::string* name) { return theProtocolLibrary.GetNextOptionalName(name); }
