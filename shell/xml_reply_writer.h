#pragma once
// The request pipe's writer for the documents' answers: elements appended under a pugixml node.

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "celltree/reply_writer.h"

class CXmlReplyWriter : public IReplyWriter {
public:
    explicit CXmlReplyWriter(pugi::xml_node parent) : m_Open{parent} {}

    void BeginElement(std::string_view name) override {
        m_Open.push_back(m_Open.back().append_child(std::string(name).c_str()));
    }
    void EndElement() override {
        if (m_Open.size() > 1)
            m_Open.pop_back();
    }
    void TextElement(std::string_view name, std::string_view text) override {
        m_Open.back().append_child(std::string(name).c_str()).text().set(std::string(text).c_str());
    }

private:
    std::vector<pugi::xml_node> m_Open;  // the parent, then each element begun and not yet ended
};
