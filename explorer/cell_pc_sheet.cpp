/*
 * Carries a plug-in's page factories from the C callback into the sheet: each factory is copied
 * into a page object, which either joins the sheet at once or waits in a queue that the sheet's
 * start empties. The page object releases the factory when it is destroyed.
 */
#include "explorer/cell_pc_sheet.h"

CPluginPage::~CPluginPage() {
    if (m_Factory.Release != nullptr)
        m_Factory.Release(m_Factory.Context);
}

void* CPluginPage::CreatePageWindow(void* parent) const {
    return m_Factory.Create != nullptr ? m_Factory.Create(parent, m_Factory.Context) : nullptr;
}

void CCellPCSheet::AddRawPage(std::unique_ptr<CPluginPage> page) {
    if (page)
        m_RawPages.push_back(std::move(page));
}

void CCellPCSheet::OnSheetInit() {
    for (std::unique_ptr<CPluginPage>& page : m_RawPages)
        AddOwnedPage(std::move(page));
    // The moved-from pointers are null by now; clearing them brings the queued count back to zero.
    m_RawPages.clear();
    SetStartPage(0);
}

// Called by plug-in code, across a C boundary no exception may cross: a page that cannot be
// taken is left out.
extern "C" int AddPropertyPageCallback(const VexaPageFactory* factory, void* hostContext, unsigned int flags) {
    auto* sheet = static_cast<CCellPCSheet*>(hostContext);
    if (factory == nullptr || sheet == nullptr)
        return 0;
    try {
        auto page = std::make_unique<CPluginPage>(*factory);
        if ((flags & VEXA_ADDPAGE_ADOPT) != 0)
            sheet->AddOwnedPluginPage(std::move(page));
        else
            sheet->AddRawPage(std::move(page));
    } catch (...) {
    }
    return 0;
}
