#pragma once
// The request pipe's writer for the documents' answers: elements appended under a pugixml node.

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "celltree/reply_writer.h"

// The text as XML 1.0 may hold it: a control byte other than tab, line feed and carriage return,
// a byte that is not part of well-formed UTF-8, and U+FFFE and U+FFFF each become U+FFFD. A strict
// parser refuses a whole reply for one such character (pugixml would write ESC as "&#27;"), so one
// machine's name would hide every machine from the client.
inline std::string XmlCharacterText(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            const bool allowed = lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r';
            out += allowed ? std::string_view(&text[i], 1) : kReplacement;
            ++i;
            continue;
        }
        const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 0;
        uint32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates, code points past U+10FFFF, and the two XML leaves out.
        valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && (code < 0x10000 || code > 0x10FFFF)) &&
                !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
        if (valid) {
            out += text.substr(i, length);
            i += length;
        } else {
            out += kReplacement;
            ++i;
        }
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
