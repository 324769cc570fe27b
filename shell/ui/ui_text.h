#pragma once
// Text crossing between the program (UTF-8 std::string) and the widgets (wxString).
#include "security/ui/wx_text.h"
