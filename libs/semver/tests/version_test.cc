/*
 * Checks parsing, writing back and ordering of versions through the public interface. The helper
 * v() turns literals into versions for the tests that expect valid text, while the refusal test
 * calls parse() directly. The ordering test compares each entry of one ascending list with the
 * whole list, so the position in the list is the expected result.
 */
#include "semver/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace semver {
namespace {

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void.
// Text that fails to parse is reported, and the test goes on with 0.0.0.
Version v(std::string_view text) {
  auto version = parse(text);
  EXPECT_TRUE(version) << text;
  return version ? *version : Version{};
}

TEST(SemVer, ReadsTheParts) {
  const Version version = v("1.22.333-rc.1.x-y+build.007.sha-5");
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 22u);
  EXPECT_EQ(version.patch, 333u);
  EXPECT_EQ(version.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  // "007" stays text with its zeros, as build identifiers are not turned into numbers.
  EXPECT_EQ(version.build, (std::vector<std::string>{"build", "007", "sha-5"}));
  EXPECT_EQ(version.text(), "1.22.333-rc.1.x-y+build.007.sha-5");
}

TEST(SemVer, TellsPreReleaseFromBuildMetadata) {
  const Version build_only = v("0.1.1+hotfix-2");
  EXPECT_FALSE(build_only.has_pre_release());
  EXPECT_EQ(build_only.build, (std::vector<std::string>{"hotfix-2"}));
  const Version pre_only = v("0.1.1-rc-1");
  EXPECT_EQ(pre_only.pre_release, (std::vector<std::string>{"rc-1"}));
  EXPECT_FALSE(pre_only.has_build());
  // With both separators present, the hyphen after the plus belongs to the build metadata.
  EXPECT_EQ(v("1.0.0-x+y-z").pre_release, (std::vector<std::string>{"x"}));
  EXPECT_EQ(v("1.0.0-x+y-z").build, (std::vector<std::string>{"y-z"}));
}

TEST(SemVer, WritesBackWhatItRead) {
  // Covers edges of what is accepted: the largest 64-bit number, "0a", which starts with a zero
  // but is not numeric, and "1.0.0--", whose pre-release is the single identifier "-".
  for (const char* text : {"0.0.0", "0.1.1", "18446744073709551615.0.1", "1.0.0-0", "1.0.0-0a",
                           "1.0.0--", "1.0.0+0001", "1.0.0-alpha.beta+exp.sha.5114f85"}) {
    EXPECT_EQ(v(text).text(), text);
  }
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  // Some entries fail for less visible reasons. "-1.2.3" and "+1.2.3" leave nothing before the
  // separator, and "1.-2.3" is cut at the hyphen to "1.", which lacks its second dot.
  // 18446744073709551616 is one more than 64 bits hold.
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "v1.2.3",
                           "v0.2",
                           "1.2.3.4",
                           " 1.2.3",
                           "1.2.3 ",
                           "1.2.3\n",
                           "01.2.3",
                           "1.02.3",
                           "1.2.03",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-01",
                           "1.2.3-a..b",
                           "1.2.3-a.",
                           "1.2.3+a..b",
                           "1.2.3+a+b",
                           "1.2.3-a_b",
                           "1.2.3-\xC3\xA9",
                           "-1.2.3",
                           "1.-2.3",
                           "+1.2.3",
                           "1..3",
                           "18446744073709551616.0.0",
                           "1.2.x",
                           "1.2.3-rc.1+",
                           "a.b.c"}) {
    EXPECT_FALSE(parse(text)) << '"' << text << '"';
  }
}

// Each version ranks strictly below the next.
TEST(SemVer, RanksInTheLauncherOrder) {
  // A new entry must go at its exact rank, without duplicates, since the loops below take the
  // index as the truth.
  const std::vector<const char*> ascending = {
      "0.0.1",
      "0.1.0",
      "0.1.1-0",
      "0.1.1-1",
      "0.1.1-2",
      "0.1.1-10",
      "0.1.1-alpha",
      "0.1.1-alpha.1",
      "0.1.1-alpha.beta",
      "0.1.1-beta",
      "0.1.1-beta.2",
      "0.1.1-beta.11",
      "0.1.1-rc.1",
      "0.1.1-rc.1+a",
      "0.1.1",
      "0.1.1+1",
      "0.1.1+2",
      "0.1.1+01",  // numeric build identifiers rank by length first
      "0.1.1+10",
      "0.1.1+A",
      "0.1.1+hotfix",
      "0.1.1+hotfix.1",
      "0.1.2",
      "0.2.0",
      "0.10.0",
      "1.0.0",
      "2.0.0",
      "10.0.0",
      "18446744073709551615.0.0",
  };
  // Runs over all pairs in both directions, and each entry against itself. Equality is compared
  // member by member, separately from the ordering, so both are checked to agree.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const Version a = v(ascending[i]);
      const Version b = v(ascending[j]);
      EXPECT_EQ(a < b, i < j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(a == b, i == j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVer, BuildMetadataMakesADifferentVersion) {
  EXPECT_NE(v("0.1.1"), v("0.1.1+hotfix"));
  EXPECT_GT(v("0.1.1+hotfix"), v("0.1.1"));
  EXPECT_LT(v("0.1.1-rc.1"), v("0.1.1"));
  // Each side is parsed on its own, so this compares the contents of the identifier lists.
  EXPECT_EQ(v("0.1.1+x.1"), v("0.1.1+x.1"));
}

}  // namespace
}  // namespace semver
