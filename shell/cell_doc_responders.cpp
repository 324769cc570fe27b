#include "shell/cell_doc_responders.h"

#include "celltree/cell_doc.h"
#include "shell/request_dispatch.h"

namespace {

class CellDocResponder : public IRequestResponder {
public:
    explicit CellDocResponder(CCellDoc& document) : m_Document(document) {}
    void BuildGetDNCResourcesResponse(pugi::xml_node response) override {
        m_Document.BuildGetDNCResourcesResponse(response);
    }
    void BuildGetLoadCommandsResponse(pugi::xml_node response, const std::string& machine) override {
        m_Document.BuildGetLoadCommandsResponse(machine, response);
    }
    void BuildAddFileByNameResponse(pugi::xml_node response, const std::string& machine, const std::string& command,
                                    const std::string& fileName) override {
        m_Document.BuildAddFileByNameResponse(machine, command, fileName, response);
    }

private:
    CCellDoc& m_Document;
};

}  // namespace

std::string AnswerRequestFromDocuments(std::string_view request, const std::vector<CCellDoc*>& documents) {
    std::vector<CellDocResponder> adapters;
    adapters.reserve(documents.size());
    RequestResponders responders;
    for (CCellDoc* document : documents) {
        if (document != nullptr)
            responders.push_back(&adapters.emplace_back(*document));
    }
    return DispatchRequest(request, responders);
}

std::string AnswerRequestFromOpenDocuments(std::string_view request) {
    return AnswerRequestFromDocuments(request, GetOpenCellDocuments());
}
