#pragma once
// The date and time texts a folder listing shows for a file: the user's locale's short date and
// time of the local time, the same for live folders and zip entries.

#include <ctime>
#include <string>

class CFileTimeTexts {
public:
    // Consecutive files of one second share the work.
    void Of(std::time_t when, std::string& date, std::string& time);

private:
    bool m_Valid = false;
    std::time_t m_When = 0;
    std::string m_Date;
    std::string m_Time;
};
