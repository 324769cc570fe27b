#include "platform/local_time_zone.h"

#include <cstdint>
#include <initializer_list>

namespace platform {

namespace {

class CLibraryZone final : public TimeZone {
public:
    bool ToLocal(std::time_t utc, std::tm& local) const override { return localtime_r(&utc, &local) != nullptr; }
};

thread_local const TimeZone* t_MakeTimeZone = nullptr;
// The offset the thread's last conversion read its fields with: dates in one archive lie close
// together, so it is mostly right at the first try. Near a change it also decides, as the C
// library's own memory of it does, which reading of an hour that occurs twice is taken.
thread_local int64_t t_LastOffset = 0;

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

bool IsDaylightSaving(const std::tm& reading) { return reading.tm_isdst > 0; }

}  // namespace

const TimeZone& ProcessTimeZone() {
    static const CLibraryZone zone;
    return zone;
}

// As the C library's mktime finds the instant, so that both answer alike for every local time and
// daylight-saving state, skipped, twice-occurring or neither, whatever the zone calls summer time.
std::time_t MakeTime(std::tm& local, const TimeZone& zone) {
    const int64_t asUtc = LocalFieldsAsSeconds(local);
    const int wanted = local.tm_isdst;
    const auto fail = [] { return static_cast<std::time_t>(-1); };
    std::tm reading{};
    // From the last conversion's offset, each probe moves by what its reading is off. Fields that
    // a change skips send the probes back and forth between two instants: the one whose reading
    // is the daylight-saving one is taken (with the state unknown; the first one met when both
    // or neither are), else the one whose state differs from the state asked for; when both
    // have the state asked for there is no answer.
    int64_t when = asUtc - t_LastOffset;
    int64_t previous = when;
    int64_t beforePrevious = when;
    bool previousDaylight = false;
    for (int probes = 6;; --probes) {
        if (!zone.ToLocal(static_cast<std::time_t>(when), reading))
            return fail();
        const int64_t off = asUtc - LocalFieldsAsSeconds(reading);
        if (off == 0)
            break;
        const bool roundAgain = when == beforePrevious && when != previous;
        if (roundAgain &&
            (wanted < 0 ? previousDaylight <= IsDaylightSaving(reading) : (wanted != 0) != IsDaylightSaving(reading))) {
            t_LastOffset = asUtc - when;
            local = reading;
            return static_cast<std::time_t>(when);
        }
        if (probes == 1)
            return fail();
        beforePrevious = previous;
        previous = when;
        when += off;
        previousDaylight = IsDaylightSaving(reading);
    }
    if (wanted >= 0 && (wanted != 0) != IsDaylightSaving(reading)) {
        // The reading has the other daylight-saving state: the fields are read with the offset of
        // the nearest instant that has the state asked for, probed a week apart up to eight and a
        // half years either way; failing that, an hour off the reading found.
        constexpr int64_t kStride = 601200;
        constexpr int64_t kFarthest = 536454000 / 2 + kStride;
        bool found = false;
        for (int64_t delta = kStride; !found && delta < kFarthest; delta += kStride) {
            for (const int64_t direction : {-1, 1}) {
                std::tm other{};
                if (!zone.ToLocal(static_cast<std::time_t>(when + delta * direction), other))
                    return fail();
                if ((wanted != 0) != IsDaylightSaving(other))
                    continue;
                const int64_t guess = when + delta * direction + asUtc - LocalFieldsAsSeconds(other);
                if (!zone.ToLocal(static_cast<std::time_t>(guess), reading))
                    return fail();
                when = guess;
                found = true;
                break;
            }
        }
        if (!found) {
            when -= (wanted != 0 ? 3600 : -3600);
            if (!zone.ToLocal(static_cast<std::time_t>(when), reading))
                return fail();
        }
    }
    t_LastOffset = asUtc - when;
    local = reading;
    return static_cast<std::time_t>(when);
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
