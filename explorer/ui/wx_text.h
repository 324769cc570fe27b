#pragma once
// Text between the program (UTF-8) and the widgets: the one conversion of the window libraries.
#include "security/ui/wx_text.h"

namespace explorer_ui {
using ::NameToWx;
using ::ToUtf8;
using ::ToWx;
}  // namespace explorer_ui
