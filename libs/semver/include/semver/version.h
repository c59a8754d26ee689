#pragma once

// Semantic versions (SemVer 2.0.0) and the one order the launcher ranks
// them by: a manifest's min_launcher against this launcher, a launcher
// release against the running one, a kept update against the required one.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers after "-", in order
  std::vector<std::string> build;        // identifiers after "+", in order

  bool has_pre_release() const { return !pre_release.empty(); }
  bool has_build() const { return !build.empty(); }

  // The version written back; equal to the text it was read from.
  std::string text() const;

  // Major, minor and patch numerically; then SemVer pre-release precedence
  // (a release above its pre-releases); then build metadata as a last
  // tie-break, none lowest. The tie-break is on purpose: two versions that
  // differ only in build metadata are different versions to the launcher, so
  // a rebuilt launcher 0.1.1+hotfix counts as newer than 0.1.1.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) = default;
};

// Reads a version strictly: three numbers without leading zeros, an
// optional pre-release after "-" and build metadata after "+", nothing
// else (no "v", no blanks). The error is a short English reason.
base::Result<Version, std::string> parse(std::string_view text);

}  // namespace semver
