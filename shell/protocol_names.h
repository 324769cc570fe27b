#pragma once
// The About box's lists of loaded protocol plug-ins: included ones (object type outside
// 200..299) and optional ones (inside). Null restarts the enumeration and answers whether there
// is a first name; a string receives the next name, false at the end.

#include <string>

bool GetNextIncludedProtocolName(std::string* name);
bool GetNextOptionalProtocolName(std::string* name);
