/*
 * Supplies the fallback Find dialog, which returns false and leaves the request untouched.
 */
#include "celltree/find_dialog.h"

namespace {

class NoFindDialog final : public ICellFindDialog {
public:
    bool Ask(int, CellFindRequest&) override { return false; }
};

}  // namespace

template <>
ICellFindDialog& NullServiceOf<ICellFindDialog>() {
    static NoFindDialog none;
    return none;
}
