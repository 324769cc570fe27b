// Local time without the C library checking the system's zone file for every conversion.
#pragma once

#include <ctime>

namespace platform {

// A time zone: the local broken-down time of an instant.
class TimeZone {
public:
    virtual ~TimeZone() = default;
    // The local time of utc, tm_gmtoff holding the seconds east of UTC and tm_isdst the
    // daylight-saving state. False when utc is out of range.
    virtual bool ToLocal(std::time_t utc, std::tm& local) const = 0;
};

// The C library's local zone as it last read it. localtime_r reads the zone at the process's first
// conversion and again only after a tzset: our code never calls one, but the C library's own
// mktime, localtime, strftime and ctime do, and wx and glib call them, so a change of TZ or of the
// system's zone may reach a running program at any such call (and always its next start).
const TimeZone& ProcessTimeZone();

// What the C library's mktime does, in zone: local (fields may lie outside their ranges; tm_isdst
// < 0 unknown, 0 or 1 chooses between the two readings of an hour that occurs twice) becomes
// seconds since 1970 and is normalised. -1 when out of range. Where the fields are skipped or
// occur twice and the state does not choose, the answer depends, as the C library's does, on the
// offset of the last conversion (this thread's).
std::time_t MakeTime(std::tm& local, const TimeZone& zone);

// While it lives, mktime called on this thread converts with zone, in a program linked with the
// program's own mktime (the platform_program_mktime object: the window program and the tests that
// need it; elsewhere the scope changes nothing). libzip converts every entry's date with mktime,
// and with TZ unset the C library checks the system's zone file again on each call (a file status
// call per entry, twice with the consistency check): the archive reader converts with the zone
// the C library last read instead, and the process environment stays as the user started it.
// Scopes nest: the end of an inner one gives the outer one back. Other threads keep the C
// library's mktime.
class ScopedThreadMakeTimeZone {
public:
    explicit ScopedThreadMakeTimeZone(const TimeZone& zone);
    ~ScopedThreadMakeTimeZone();
    ScopedThreadMakeTimeZone(const ScopedThreadMakeTimeZone&) = delete;
    ScopedThreadMakeTimeZone& operator=(const ScopedThreadMakeTimeZone&) = delete;

private:
    const TimeZone* m_Previous;
};

// The C library's mktime.
using MakeTimeFunction = std::time_t (*)(std::tm*);

// What the program's mktime answers: MakeTime in the thread's zone while a scope lives, else
// cLibrary's answer; without cLibrary (not found), MakeTime in ProcessTimeZone, never a refusal.
std::time_t ProgramMakeTime(std::tm* local, MakeTimeFunction cLibrary);

}  // namespace platform
