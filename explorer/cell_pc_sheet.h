#pragma once
// CCellPCSheet: the sheet that also shows the pages protocol plug-ins add. A plug-in hands its
// pages to AddPropertyPageCallback (the VexaAddPageFunction given with PROTMSG_IOCTL_ADDPAGES) as
// page factories; the sheet keeps a copy of each factory, asks it for the page's window when the
// sheet's window makes its pages, and releases it when the sheet goes. Adopted pages join the
// sheet at once; the others are queued and join, in the order queued, when the window starts.

#include <memory>
#include <string>
#include <vector>

#include "explorer/node_pages.h"
#include "vexa/plugin.h"

// A page a plug-in made: its factory, released with the page.
class CPluginPage : public CNodePageModel {
public:
    explicit CPluginPage(const VexaPageFactory& factory) : m_Factory(factory) {}
    ~CPluginPage() override;
    CPluginPage(const CPluginPage&) = delete;
    CPluginPage& operator=(const CPluginPage&) = delete;

    std::string GetPageKind() const override { return page_kind::kPlugin; }
    std::string GetCaption() const override { return m_Factory.Title != nullptr ? m_Factory.Title : ""; }
    // The plug-in's page window made under parent (a toolkit window); null when it made none.
    void* CreatePageWindow(void* parent) const;

private:
    VexaPageFactory m_Factory;
};

class CCellPCSheet : public CWizardSheet {
public:
    using CWizardSheet::CWizardSheet;

    // A page the sheet adopts at once.
    void AddOwnedPluginPage(std::unique_ptr<CPluginPage> page) { AddOwnedPage(std::move(page)); }
    // A page queued until the window starts.
    void AddRawPage(std::unique_ptr<CPluginPage> page);
    size_t GetQueuedPageCount() const { return m_RawPages.size(); }

protected:
    void OnSheetInit() override;

private:
    std::vector<std::unique_ptr<CPluginPage>> m_RawPages;
};

// The add-page function handed to plug-ins; hostContext is the CCellPCSheet. Returns 0.
extern "C" int AddPropertyPageCallback(const VexaPageFactory* factory, void* hostContext, unsigned int flags);
