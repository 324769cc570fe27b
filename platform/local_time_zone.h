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

// The C library's local zone as it read it (localtime_r reads the zone once, at the process's
// first conversion or an explicit tzset; a change of the system's zone reaches the next start).
const TimeZone& ProcessTimeZone();

// What mktime does, in zone: local (fields may lie outside their ranges; tm_isdst < 0 unknown, 0
// or 1 chooses between the two readings of an hour that occurs twice) becomes seconds since 1970
// and is normalised. -1 when out of range. A time in the hour skipped at a change to summer time
// is read with the offset before the change.
std::time_t MakeTime(std::tm& local, const TimeZone& zone);

// While it lives, mktime called on this thread converts with zone. libzip converts every entry's
// date with mktime when it opens an archive, and with TZ unset the C library checks the system's
// zone file again on each call (a file status call per entry, twice with the consistency check):
// the archive reader converts with the zone read once instead, and the process environment stays
// as the user started it. Scopes nest; other threads keep the C library's mktime.
class ScopedThreadMakeTimeZone {
public:
    explicit ScopedThreadMakeTimeZone(const TimeZone& zone);
    ~ScopedThreadMakeTimeZone();
    ScopedThreadMakeTimeZone(const ScopedThreadMakeTimeZone&) = delete;
    ScopedThreadMakeTimeZone& operator=(const ScopedThreadMakeTimeZone&) = delete;

private:
    const TimeZone* m_Previous;
};

}  // namespace platform
