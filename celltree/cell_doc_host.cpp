#include "celltree/cell_doc_host.h"

#include <atomic>

#include "foundation/user_interface.h"

namespace {

ICellDocHost g_Default;
std::atomic<ICellDocHost*> g_Host{nullptr};

}  // namespace

int ICellDocHost::AskSaveChanges(const std::string&) {
    // Nobody to ask: keep the document open rather than lose or overwrite anything.
    return IDCANCEL;
}

ICellDocHost& GetCellDocHost() {
    ICellDocHost* host = g_Host.load();
    return host ? *host : g_Default;
}

ScopedCellDocHost::ScopedCellDocHost(ICellDocHost& host) : m_Previous(g_Host.exchange(&host)) {}

ScopedCellDocHost::~ScopedCellDocHost() { g_Host.store(m_Previous); }
