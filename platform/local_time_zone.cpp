#include "platform/local_time_zone.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

class CLibraryZone final : public TimeZone {
public:
    bool ToLocal(std::time_t utc, std::tm& local) const override { return localtime_r(&utc, &local) != nullptr; }
};

thread_local const TimeZone* t_MakeTimeZone = nullptr;
// The offset the thread's last conversion found: dates in one archive lie close together, so it
// is mostly right at the first try.
thread_local long t_LastOffset = 0;

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (month 1..12).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The local fields read as if they were UTC (out-of-range fields carry over as mktime's do).
int64_t LocalFieldsAsSeconds(const std::tm& local) {
    const int64_t months = static_cast<int64_t>(local.tm_year) * 12 + local.tm_mon;
    const int64_t year = FloorDiv(months, 12) + 1900;
    const int64_t month = months - FloorDiv(months, 12) * 12 + 1;
    const int64_t days = DaysFromCivil(year, month, 1) + local.tm_mday - 1;
    return days * 86400 + static_cast<int64_t>(local.tm_hour) * 3600 + static_cast<int64_t>(local.tm_min) * 60 +
           local.tm_sec;
}

// The instant whose local reading in zone has offset `offset`, when it has; the reading in out.
bool ReadsWithOffset(int64_t asUtc, long offset, const TimeZone& zone, std::tm& out, std::time_t& when) {
    when = static_cast<std::time_t>(asUtc - offset);
    return zone.ToLocal(when, out) && out.tm_gmtoff == offset;
}

}  // namespace

const TimeZone& ProcessTimeZone() {
    static const CLibraryZone zone;
    return zone;
}

std::time_t MakeTime(std::tm& local, const TimeZone& zone) {
    const int64_t asUtc = LocalFieldsAsSeconds(local);
    const int wanted = local.tm_isdst < 0 ? -1 : (local.tm_isdst > 0 ? 1 : 0);
    std::tm reading{};
    std::time_t when = 0;
    bool found = ReadsWithOffset(asUtc, t_LastOffset, zone, reading, when);
    if (!found) {
        // The offset at that moment, then the offset at the instant it gives (they differ near a
        // change of offset).
        std::tm probe{};
        if (!zone.ToLocal(static_cast<std::time_t>(asUtc), probe))
            return static_cast<std::time_t>(-1);
        found = ReadsWithOffset(asUtc, probe.tm_gmtoff, zone, reading, when);
        if (!found) {
            const long second = reading.tm_gmtoff;
            found = ReadsWithOffset(asUtc, second, zone, reading, when);
            if (!found) {
                // A skipped time: no offset reads back. The offset grows at such a change, so the
                // one in force before it is the smaller of the two (the instant of the fields read
                // as UTC lies after the change in a zone east of UTC, before it west of it). As
                // the C library does, the time is read with the offset before the change (so
                // that it shows as the time after the change), unless the daylight-saving state
                // asked for, or else the one that is in force, points to the other.
                std::tm before{};
                std::tm after{};
                const auto beforeWhen = static_cast<std::time_t>(asUtc - std::min(probe.tm_gmtoff, second));
                const auto afterWhen = static_cast<std::time_t>(asUtc - std::max(probe.tm_gmtoff, second));
                if (!zone.ToLocal(beforeWhen, before) || !zone.ToLocal(afterWhen, after))
                    return static_cast<std::time_t>(-1);
                const bool takeAfter = wanted >= 0 ? (before.tm_isdst == wanted && after.tm_isdst != wanted)
                                                   : (before.tm_isdst == 0 && after.tm_isdst != 0);
                reading = takeAfter ? after : before;
                when = takeAfter ? afterWhen : beforeWhen;
                t_LastOffset = reading.tm_gmtoff;
                local = reading;
                return when;
            }
        }
    }
    if (wanted >= 0 && reading.tm_isdst != wanted) {
        // A time that occurs twice: the reading the caller named, if the other one is it. The
        // other offset is in force within hours of this instant.
        for (const long hours : {-3L, 3L}) {
            std::tm near{};
            std::tm other{};
            std::time_t otherWhen = 0;
            if (zone.ToLocal(when + hours * 3600, near) && near.tm_gmtoff != reading.tm_gmtoff &&
                ReadsWithOffset(asUtc, near.tm_gmtoff, zone, other, otherWhen) && other.tm_isdst == wanted) {
                reading = other;
                when = otherWhen;
                break;
            }
        }
    }
    t_LastOffset = reading.tm_gmtoff;
    local = reading;
    return when;
}

ScopedThreadMakeTimeZone::ScopedThreadMakeTimeZone(const TimeZone& zone) : m_Previous(t_MakeTimeZone) {
    t_MakeTimeZone = &zone;
}

ScopedThreadMakeTimeZone::~ScopedThreadMakeTimeZone() { t_MakeTimeZone = m_Previous; }

std::time_t ProgramMakeTime(std::tm* local, MakeTimeFunction cLibrary) {
    if (local != nullptr && t_MakeTimeZone != nullptr)
        return MakeTime(*local, *t_MakeTimeZone);
    if (cLibrary != nullptr)
        return cLibrary(local);
    return local != nullptr ? MakeTime(*local, ProcessTimeZone()) : static_cast<std::time_t>(-1);
}

}  // namespace platform
