/*
 * Answers a pipe request by wrapping each document in an adapter and passing the adapters to
 * DispatchRequest. An adapter forwards each callback to its document, with a writer over the
 * response node it was given.
 */
#include "shell/cell_doc_responders.h"

#include "celltree/cell_doc.h"
#include "shell/request_dispatch.h"
#include "shell/xml_reply_writer.h"

namespace {

class CellDocResponder : public IRequestResponder {
public:
    explicit CellDocResponder(CCellDoc& document) : m_Document(document) {}
    void BuildGetDNCResourcesResponse(pugi::xml_node response) override {
        CXmlReplyWriter writer(response);
        m_Document.BuildGetDNCResourcesResponse(writer);
    }
    void BuildGetLoadCommandsResponse(pugi::xml_node response, const std::string& machine) override {
        CXmlReplyWriter writer(response);
        m_Document.BuildGetLoadCommandsResponse(machine, writer);
    }
    void BuildAddFileByNameResponse(pugi::xml_node response, const std::string& machine, const std::string& command,
                                    const std::string& fileName) override {
        CXmlReplyWriter writer(response);
        m_Document.BuildAddFileByNameResponse(machine, command, fileName, writer);
    }

private:
    // Not owned; the adapters live only for one AnswerRequestFromDocuments call, and the document
    // must last as long.
    CCellDoc& m_Document;
};

}  // namespace

std::string AnswerRequestFromDocuments(std::string_view request, const std::vector<CCellDoc*>& documents) {
    std::vector<CellDocResponder> adapters;
    // The responders are pointers into this vector. Without the reserve, a growing vector would
    // move its elements and leave the earlier pointers dangling.
    adapters.reserve(documents.size());
    RequestResponders responders;
    // Null entries are skipped; the others keep their order.
    for (CCellDoc* document : documents) {
        if (document != nullptr)
            responders.push_back(&adapters.emplace_back(*document));
    }
    return DispatchRequest(request, responders);
}

std::string AnswerRequestFromOpenDocuments(std::string_view request) {
    return AnswerRequestFromDocuments(request, GetOpenCellDocuments());
}
