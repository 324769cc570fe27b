#pragma once
// IReplyWriter: how the cell document writes its part of a request-pipe reply without knowing
// the reply's format. The request layer owns the format and hands in a writer positioned at the
// element the document's answer goes under.

#include <string_view>

class IReplyWriter {
public:
    virtual ~IReplyWriter() = default;
    // Opens a child element of the open one; its children follow until EndElement.
    virtual void BeginElement(std::string_view name) = 0;
    virtual void EndElement() = 0;
    // A child element of the open one holding only text.
    virtual void TextElement(std::string_view name, std::string_view text) = 0;
};
