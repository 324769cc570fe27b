/*
 * Turns a file's time into the locale's date and time texts, converting again only when the second
 * asked for differs from the last.
 */
#include "celltree/folders/file_time_texts.h"

void CFileTimeTexts::Of(std::time_t when, std::string& date, std::string& time) {
    if (!m_Valid || when != m_When) {
        std::tm local{};
        localtime_r(&when, &local);
        char text[64];
        m_Date.assign(text, std::strftime(text, sizeof text, "%x", &local));
        m_Time.assign(text, std::strftime(text, sizeof text, "%X", &local));
        m_When = when;
        m_Valid = true;
    }
    date = m_Date;
    time = m_Time;
}
