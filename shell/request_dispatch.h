#pragma once
// The request pipe's XML: parsing a request, dispatching it by its first child's tag, and the
// reply envelope built over every open cell document. The per-document answers are the
// document's own work (IRequestResponder); this layer only walks the documents in order.
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

// The fixed answer to anything not understood.
inline constexpr std::string_view kInvalidRequestReply = "<DNCResponse><InvalidRequest/></DNCResponse>";

// What one open cell document adds to a reply: one response element appended under `response`
// (the DNCResponse root).
class IRequestResponder {
public:
    virtual ~IRequestResponder() = default;
    virtual void BuildGetDNCResourcesResponse(pugi::xml_node response) = 0;
    virtual void BuildGetLoadCommandsResponse(pugi::xml_node response, const std::string& machine) = 0;
    virtual void BuildAddFileByNameResponse(pugi::xml_node response, const std::string& machine,
                                            const std::string& command, const std::string& fileName) = 0;
};

// The open documents in the order the document manager holds them.
using RequestResponders = std::vector<IRequestResponder*>;

// The reply to one request text (UTF-8 XML). Never throws; anything malformed gets
// kInvalidRequestReply.
std::string DispatchRequest(std::string_view request, const RequestResponders& documents);

// The three reply builders: an empty DNCResponse root, each document's element as a sibling.
std::string BuildGetDNCResourcesReply(const RequestResponders& documents);
std::string BuildGetLoadCommandsReply(const RequestResponders& documents, const std::string& machine);
std::string BuildAddFileByNameReply(const RequestResponders& documents, const std::string& machine,
                                    const std::string& command, const std::string& fileName);
