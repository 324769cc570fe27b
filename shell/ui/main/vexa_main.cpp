// The workstation program.
#include "shell/ui/dnc_app.h"

wxIMPLEMENT_APP(CDNCApp);
