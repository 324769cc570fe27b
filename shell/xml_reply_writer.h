#pragma once
// The request pipe's writer for the documents' answers: elements appended under a pugixml node.

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "celltree/reply_writer.h"
#include "platform/text_encoding.h"

// The text as XML 1.0 may hold it: a control byte other than tab, line feed and carriage return,
// a byte that is not part of well-formed UTF-8, and U+FFFE and U+FFFF each become U+FFFD. A strict
// parser refuses a whole reply for one such character (pugixml would write ESC as "&#27;"), so one
// machine's name would hide every machine from the client.
inline std::string XmlCharacterText(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        uint32_t code = 0;
        if (!platform::DecodeUtf8(text, pos, code)) {
            out += kReplacement;
            ++pos;  // the next byte may begin a character again
            continue;
        }
        // Controls but tab, line feed and carriage return, and the two XML leaves out.
        const bool allowed =
            (code >= 0x20 || code == '\t' || code == '\n' || code == '\r') && code != 0xFFFE && code != 0xFFFF;
        out += allowed ? text.substr(start, pos - start) : kReplacement;
    }
    return out;
}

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
        m_Open.back().append_child(std::string(name).c_str()).text().set(XmlCharacterText(text).c_str());
    }

private:
    std::vector<pugi::xml_node> m_Open;  // the parent, then each element begun and not yet ended
};
