#pragma once
// What the open documents are doing that a logout would cut short: the transfers the cell
// documents' commands run and the documents with unsaved changes.

#include "shell/logout_hold.h"

class wxDocManager;

LogoutHoldWork GatherLogoutHoldWork(wxDocManager& documents);
