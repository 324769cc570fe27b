#pragma once
// The Find dialog (dialog 210) as the cell document asks it: a kind of node and a piece of its
// name. The window program installs the dialog; without one every Find is cancelled.

#include <string>

#include "foundation/installed_service.h"

struct CellFindRequest {
    int nodeType = 0;  // Group 3, Machine 4, Command 7, Schedule 5, Folder 8, Live Folder 13, Zip Folder 15
    std::string text;  // part of the name, compared without regard to case
};

class ICellFindDialog {
public:
    virtual ~ICellFindDialog() = default;
    // Shows the dialog with its kind preset to presetType (0: no preset). True after OK, with
    // the user's choice in request.
    virtual bool Ask(int presetType, CellFindRequest& request) = 0;
};

template <>
ICellFindDialog& NullServiceOf<ICellFindDialog>();

inline ICellFindDialog& GetCellFindDialog() { return InstalledService<ICellFindDialog>::Get(); }
using ScopedCellFindDialog = InstalledService<ICellFindDialog>::Scope;
