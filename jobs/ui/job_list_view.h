#pragma once
// The job list (the right pane of a job window): the entries of the folder selected in the job
// tree, folders by name and file entries by path with their file's date, time and size; four
// display modes; sorted by a clicked column. Dragged column widths are remembered for the
// program's run (row JobList of the column-width table) and given to job lists opened later.

#include <wx/listctrl.h>

#include <memory>

#include "foundation/command_table.h"
#include "jobs/job_doc.h"

class wxImageList;

// What Delete and Rename do with the list's row in front: the job tree carries them out, so the
// row's node leaves or changes in the tree as it does there.
class IJobRowEditor {
public:
    virtual ~IJobRowEditor() = default;
    // Asks, then takes the node out of its folder.
    virtual void DeleteNode(CNode& node) = 0;
    // Asks for the node's new name.
    virtual void RenameNode(CNode& node) = 0;
};

class CJobLView : public wxListCtrl, public IJobView {
public:
    CJobLView(wxWindow* parent, CJobDoc& document);
    ~CJobLView() override;

    // Pictures, report mode, the four columns, the root folder's entries.
    void InitialUpdate();
    // The entries of node's folder (node for a folder, its parent for a file entry).
    void FillFolder(CNode* node);
    // 0 large icons, 1 report, 2 small icons, 3 list; nothing when already so.
    void SetViewMode(int mode);
    int GetViewMode() const;
    // Sorts the rows ascending by column.
    void SortByColumn(int column);
    // Reads the widths of columns 0 to 9 into the program's table (absent columns as 0).
    void RememberColumnWidths();
    // The row of node; -1 when not listed.
    long FindNodeRow(const CNode* node) const;
    CNode* GetRowNode(long row) const;

    // IJobView
    void OnJobUpdate(IJobView* sender, CNode* node) override;
    void OnJobMenuCommand(uint32_t commandId) override;

    // The list's own step while it has the focus: List View and Detail View, and Delete and
    // Rename of the row in front (the focused row; greyed without one).
    CCommandTable& GetCommands() { return m_Commands; }
    void SetRowEditor(IJobRowEditor* editor) { m_RowEditor = editor; }
    // The node of the focused row; null when no row has the focus.
    CNode* GetFocusedNode() const;

private:
    void InsertColumns();
    void OnKeyDown(wxKeyEvent& event);
    // The widths of the columns from the program's table or the pane's width.
    void FitColumns();

    CJobDoc& m_Document;
    CParentNode* m_ListedFolder = nullptr;
    IJobRowEditor* m_RowEditor = nullptr;
    std::unique_ptr<wxImageList> m_Large;
    std::unique_ptr<wxImageList> m_Small;
    CCommandTable m_Commands;
};
