// The list model as a view of its document, for tests of listings that arrive later: an update
// hint shows its node again, as the list window does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/document_view.h"
#include "explorer/cell_list_model.h"

namespace explorer_test {

class ListModelView : public IDocumentView {
public:
    explicit ListModelView(CCellDoc& doc) : model(std::make_unique<CCellListModel>(doc, this)) {
        connection = doc.AddView(this);
    }
    void OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) override {
        ++updates;
        if (hint != nullptr && hint->GetHint() != nullptr && hint->GetHint()->m_Type == HINT_UPDATE)
            model->ShowNode(hint->GetHint()->GetNode());
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const CellListRow& row : model->Rows())
            texts.push_back(row.text);
        return texts;
    }
    std::unique_ptr<CCellListModel> model;
    ViewConnection connection;
    int updates = 0;
};

}  // namespace explorer_test
