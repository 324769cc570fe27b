#include "celltree/cell_doc_host.h"

#include "foundation/user_interface.h"

int ICellDocWindowHost::AskSaveChanges(const std::string&) {
    // Nobody to ask: keep the document open rather than lose or overwrite anything.
    return IDCANCEL;
}

template <>
ICellDocWindowHost& NullServiceOf<ICellDocWindowHost>() {
    static ICellDocWindowHost none;
    return none;
}

template <>
ICellDocEngineHost& NullServiceOf<ICellDocEngineHost>() {
    static ICellDocEngineHost none;
    return none;
}
