/*
 * Copies the format and puts the ready texts in place of its conversions, so no argument is ever
 * read by a mismatched printf type.
 */
#include "engine/run/run_text.h"

std::string FormatPrintf(std::string_view format, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const char k = format[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (k == 's' || k == 'd' || k == 'u') {
                // With too few texts the conversion disappears; surplus texts are ignored.
                if (next != args.end())
                    out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
