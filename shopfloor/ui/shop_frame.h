#pragma once
// The MDI child frame of a shop-floor document: the machine list (three quarters of the width)
// beside the Terminal / Status tabs, and the shop-floor menu (126). Its steps of the command path
// are the focused pane's (the tabs hand Delete, New and Properties on to the list), then the
// list's, then the document's; Close and the saves stay disabled while a port is open.

#include "foundation/command_table.h"
#include "foundation/ui/split_doc_frame.h"

class CShopDoc;
class CShopLView;
class CShopMTView;

inline constexpr uint32_t kShopMenuResource = 126;

class CShopSplitterWnd : public CSplitDocFrame, public ICommandStepSource {
public:
    CShopSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, CShopDoc& model);

    // The list's rows and the machines' start-up actions, then the tabs' terminals (after which
    // progress records reach the views).
    void InitialUpdate();

    CShopLView* GetListPane() const { return m_List; }
    CShopMTView* GetTabsPane() const { return m_Tabs; }

    // ICommandStepSource
    void AppendCommandSteps(std::vector<ICommandTarget*>& steps) override;

private:
    // Disables the file commands the document holds back while a port is open; leaves every
    // other id to the later steps.
    class FileCommandGate final : public ICommandTarget {
    public:
        explicit FileCommandGate(const CShopDoc& model) : m_Model(model) {}
        std::optional<CommandState> QueryCommandState(uint32_t id) const override;
        bool HandlesCommand(uint32_t) const override { return false; }
        bool OnCommand(uint32_t) override { return false; }

    private:
        const CShopDoc& m_Model;
    };

    // The shared toolbar's Properties button carries the cell menu's id: on this window it is
    // the CNC menu's Properties, state and action taken from the steps after it.
    class PropertiesAlias final : public ICommandTarget {
    public:
        void SetSteps(std::vector<ICommandTarget*> steps) { m_Steps = std::move(steps); }
        std::optional<CommandState> QueryCommandState(uint32_t id) const override;
        bool HandlesCommand(uint32_t id) const override;
        bool OnCommand(uint32_t id) override;

    private:
        std::vector<ICommandTarget*> m_Steps;
    };

    void OnPanesDestroyed() override;
    bool TabsHaveFocus() const;

    CShopDoc& m_Model;
    CShopLView* m_List = nullptr;
    CShopMTView* m_Tabs = nullptr;
    FileCommandGate m_FileGate;
    PropertiesAlias m_PropertiesAlias;
};
