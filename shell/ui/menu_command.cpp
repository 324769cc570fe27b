/*
 * Defines the wx class information by which wxDynamicCast recognises a CMenuCommand.
 */
#include "shell/ui/menu_command.h"

wxIMPLEMENT_DYNAMIC_CLASS(CMenuCommand, wxObject);
