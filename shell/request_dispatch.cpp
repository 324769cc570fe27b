/*
 * Answers an XML request with one XML reply that all the given responders may add to.
 * DispatchRequest parses the text, takes the first element under DNCRequest as the command and
 * passes its values to the matching Build function. That function creates a ReplyDocument, hands
 * its root to each responder in list order and then turns the whole into text. A request that does
 * not parse or lacks a needed element gets kInvalidRequestReply before a responder is called.
 */
#include "shell/request_dispatch.h"

#include <sstream>

namespace {

// The document with its DNCResponse root, written without declaration or indentation.
class ReplyDocument {
public:
    ReplyDocument() : m_Root(m_Document.append_child("DNCResponse")) {}
    pugi::xml_node Root() const { return m_Root; }
    std::string Text() const {
        std::ostringstream out;
        m_Document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        return out.str();
    }

private:
    // Must stay declared before m_Root: members are initialised in this order, and the constructor
    // appends the root to this document. The root is only a handle into it and is valid no longer
    // than the document lives.
    pugi::xml_document m_Document;
    pugi::xml_node m_Root;
};

// The first element child named `name` after `after` (or from the first child when after is null).
pugi::xml_node NextElementNamed(pugi::xml_node parent, pugi::xml_node after, const char* name) {
    // A null `after` means a search from the start, so a caller that chains searches must stop by
    // itself when one finds nothing.
    pugi::xml_node node = after ? after.next_sibling() : parent.first_child();
    for (; node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && std::string_view(node.name()) == name)
            return node;
    }
    return {};
}

pugi::xml_node FirstElementChild(pugi::xml_node parent) {
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        // Text standing before the element is passed over, not taken as the child.
        if (node.type() == pugi::node_element)
            return node;
    }
    return {};
}

}  // namespace

// With no documents in the list the reply is still well formed: an empty DNCResponse element.
std::string BuildGetDNCResourcesReply(const RequestResponders& documents) {
    ReplyDocument reply;
    for (IRequestResponder* document : documents)
        document->BuildGetDNCResourcesResponse(reply.Root());
    return reply.Text();
}

std::string BuildGetLoadCommandsReply(const RequestResponders& documents, const std::string& machine) {
    ReplyDocument reply;
    for (IRequestResponder* document : documents)
        document->BuildGetLoadCommandsResponse(reply.Root(), machine);
    return reply.Text();
}

std::string BuildAddFileByNameReply(const RequestResponders& documents, const std::string& machine,
                                    const std::string& command, const std::string& fileName) {
    ReplyDocument reply;
    for (IRequestResponder* document : documents)
        document->BuildAddFileByNameResponse(reply.Root(), machine, command, fileName);
    return reply.Text();
}

std::string DispatchRequest(std::string_view request, const RequestResponders& documents) {
    // The block covers the Build calls as well: a std::exception thrown by a responder drops the
    // reply built so far and gives the invalid one.
    try {
        pugi::xml_document document;
        // No DTD processing: entity declarations are refused by the default parse options.
        if (!document.load_buffer(request.data(), request.size(), pugi::parse_default, pugi::encoding_utf8))
            return std::string(kInvalidRequestReply);
        const pugi::xml_node root = NextElementNamed(document, {}, "DNCRequest");
        // Later elements under the root are ignored, so one request carries one command.
        const pugi::xml_node child = root ? FirstElementChild(root) : pugi::xml_node{};
        if (!child)
            return std::string(kInvalidRequestReply);

        const std::string_view tag = child.name();
        if (tag == "getDNCResources")
            return BuildGetDNCResourcesReply(documents);
        if (tag == "getLoadCommands") {
            const pugi::xml_node machine = NextElementNamed(child, {}, "dncResourceId");
            // Only a missing element is refused; an empty one passes an empty machine name on to
            // the responders.
            if (!machine)
                return std::string(kInvalidRequestReply);
            return BuildGetLoadCommandsReply(documents, machine.text().get());
        }
        if (tag == "addFileByName") {
            // The three values must stand in this order; other elements may stand between them.
            const pugi::xml_node machine = NextElementNamed(child, {}, "dncResourceId");
            // Each search runs only if the one before it found its element. Without this test a
            // missing dncResourceId would start the commandId search at the first child again, and
            // a request without a machine could be accepted.
            const pugi::xml_node command = machine ? NextElementNamed(child, machine, "commandId") : pugi::xml_node{};
            const pugi::xml_node file = command ? NextElementNamed(child, command, "fileName") : pugi::xml_node{};
            if (!file)
                return std::string(kInvalidRequestReply);
            return BuildAddFileByNameReply(documents, machine.text().get(), command.text().get(), file.text().get());
        }
        return std::string(kInvalidRequestReply);
    } catch (const std::exception&) {
        // pugixml reports allocation failures by exception; a reply is still due.
        return std::string(kInvalidRequestReply);
    }
}
