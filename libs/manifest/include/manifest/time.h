#pragma once

// The one written form of an instant: exactly "YYYY-MM-DDTHH:MM:SSZ" in UTC.
// Manifests, the launcher feed, the anti-rollback markers and every log line
// use it. Both functions are pure and safe from any thread.

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fields.h"
#include "base/result.h"
#include "manifest/error.h"

namespace manifest {

// A point in time in UTC, on the proleptic Gregorian calendar without leap
// seconds. It covers the years 0000 to 9999 that time texts can name, which a
// nanosecond count of the system clock cannot.
struct Instant {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;   // 0 to 999999999

  static Instant from_system(std::chrono::system_clock::time_point time);

  // NOLINTNEXTLINE(modernize-use-nullptr): the defaulted ordering's 0 is no pointer
  friend auto operator<=>(const Instant&, const Instant&) = default;
  friend bool operator==(const Instant&, const Instant&) = default;

  static constexpr auto fields() {
    return base::fields(base::field("seconds", &Instant::seconds),
                        base::field("nanos", &Instant::nanos));
  }
};

// Reads a time text strictly. Only the exact form above is accepted; the two
// errors are Invalid "bad issued_at" (not a date-time at all, or no such day or
// time) and Invalid "issued_at must be YYYY-MM-DDTHH:MM:SSZ" (a date-time
// spelled otherwise: a fraction, an offset, a lower-case letter, a leap
// second). They name issued_at whatever field is read; callers that read
// another field put their own text in its place.
base::Result<Instant, ManifestError> parse_time(std::string_view text);

// Writes the 20-character time text; a fraction of a second is dropped, not
// rounded.
std::string format_time(Instant instant);
std::string format_time(std::chrono::system_clock::time_point time);

}  // namespace manifest
