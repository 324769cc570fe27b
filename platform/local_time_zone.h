// The local time zone named once for the whole process.
#pragma once

namespace platform {

// With TZ unset the C library checks /etc/localtime again on every mktime (a file status call
// each): libzip converts every entry's date with one when it opens an archive. Naming the same
// file in TZ ("/etc/localtime", what the library reads without it) keeps the zone and reads it
// once. A TZ already set is left alone. Call first in main, before any thread starts (the
// environment is not safe to change while others read it). True when it set TZ.
bool NameLocalTimeZone();

}  // namespace platform
