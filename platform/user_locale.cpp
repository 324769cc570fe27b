#include "platform/user_locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// The user's decimal separator for shown decimals; C's until the user's locale is taken.
std::string g_DecimalPoint = ".";

// True when the named locale exists and its text is UTF-8 (plain ASCII, as "C" writes, is too).
// Probed through LC_CTYPE, which AdoptUserLocale sets last.
bool IsUtf8Locale(const char* name) {
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, name) != nullptr) {
        const char* codeset = ::nl_langinfo(CODESET);
        utf8 =
            codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0);
    }
    std::setlocale(LC_CTYPE, previous.c_str());
    return utf8;
}

// The environment's locale for one category when it exists and writes UTF-8, else "C". False
// when the environment names a locale the system lacks.
bool AdoptCategory(int category) {
    const char* chosen = std::setlocale(category, "");
    const std::string name = chosen != nullptr ? chosen : "";
    if (chosen != nullptr && IsUtf8Locale(name.c_str()))
        return true;
    std::setlocale(category, "C");
    return chosen != nullptr;
}

}  // namespace

bool AdoptUserLocale() {
    bool found = true;
    for (const int category : {LC_TIME, LC_COLLATE, LC_MONETARY, LC_MESSAGES, LC_PAPER, LC_NAME, LC_ADDRESS,
                               LC_TELEPHONE, LC_MEASUREMENT, LC_IDENTIFICATION})
        found = AdoptCategory(category) && found;

    // The user's decimal separator is kept aside for shown decimals; the process writes and
    // parses C's numbers.
    found = AdoptCategory(LC_NUMERIC) && found;
    const char* point = std::localeconv()->decimal_point;
    g_DecimalPoint = point != nullptr && *point != '\0' ? point : ".";
    std::setlocale(LC_NUMERIC, "C");

    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        found = AdoptCategory(LC_CTYPE) && found;
    return found;
}

std::string FormatShownDecimal(double value, int places) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.*f", places, value);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text)
        return {};
    std::string shown(text, static_cast<size_t>(length));
    if (const size_t point = shown.find('.'); point != std::string::npos)
        shown.replace(point, 1, g_DecimalPoint);
    return shown;
}

}  // namespace platform
