#include <gtest/gtest.h>

#include "system/registry_values.h"
#include "system/run_value.h"
#include "system/testsupport/memory_registry.h"

namespace qn::system {
namespace {

constexpr RegistryRoot kLm = RegistryRoot::LocalMachine;
constexpr RegistryRoot kCu = RegistryRoot::CurrentUser;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(RegistryValues, StringsAreDecodedAsTheSystemStoresThem) {
  struct Case {
    const char* what;
    std::uint32_t type;
    std::string data;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"two terminating NULs", kRegSz, bytes({'a', 0, 'b', 0, 0, 0, 0, 0}), "ab"},
      {"a multi-string", kRegMultiSz, bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}), "a\nb"},
      {"expand text stays unexpanded", kRegExpandSz, encode_string("%APPDATA%\\x"), "%APPDATA%\\x"},
      {"an odd last byte", kRegSz, bytes({'a', 0, 'b'}), "a"},
      {"an unpaired surrogate", kRegSz, bytes({0x00, 0xD8, 'x', 0}), "\xEF\xBF\xBDx"},
      {"a pair of surrogates", kRegSz, bytes({0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
      {"an empty value", kRegSz, "", ""},
      {"a number is not text", kRegDword, bytes({1, 0, 0, 0}), std::nullopt},
      {"binary data is not text", kRegBinary, bytes({'a', 0}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_string(c.type, c.data), c.expected) << c.what;
}

TEST(RegistryValues, NumbersNeedExactlyFourBytesOfANumberType) {
  EXPECT_EQ(decode_dword(kRegDword, bytes({0x02, 0x01, 0, 0})), 258u);
  EXPECT_EQ(decode_dword(kRegDwordBigEndian, bytes({0, 0, 0x01, 0x02})), 258u);
  EXPECT_EQ(decode_dword(kRegDword, bytes({1, 0, 0, 0, 0, 0, 0, 0})), std::nullopt);
  EXPECT_EQ(decode_dword(kRegQword, bytes({1, 0, 0, 0, 0, 0, 0, 0})), std::nullopt);
  EXPECT_EQ(decode_dword(kRegSz, encode_string("1")), std::nullopt);
}

TEST(RegistryValues, WideTextEndsInOneNul) {
  EXPECT_EQ(to_wide("abc"), std::u16string(u"abc\0", 4));
  EXPECT_EQ(encode_string("abc").size(), 8u);
}

TEST(RegistryError, TheSystemsLineEndIsCutFromTheText) {
  EXPECT_EQ((RegistryError{5, "Access is denied.\r\n"}.text()), "Access is denied. (os error 5)");
  EXPECT_EQ((RegistryError{2, "Gone."}.text()), "Gone. (os error 2)");
}

TEST(MemoryRegistry, AStringWrittenReadsBackAsRegSzWithItsTerminator) {
  MemoryRegistry registry;
  ASSERT_TRUE(registry.set_string(kCu, "Software\\Test", "v", "abc"));
  auto raw = registry.raw(kCu, "software\\TEST", "V");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->first, kRegSz);
  EXPECT_EQ(raw->second.size(), 8u);
  EXPECT_EQ(registry.read_string(kCu, "Software\\Test", "v"), "abc");
}

TEST(MemoryRegistry, ReadsOfTheWrongKindAnswerNone) {
  MemoryRegistry registry;
  registry.put_dword(kLm, "K", "n", 7);
  registry.put_text(kLm, "K", "s", "7");
  registry.put(kLm, "K", "odd", 12, bytes({1, 0, 0, 0}));
  EXPECT_EQ(registry.read_string(kLm, "K", "n"), std::nullopt);
  EXPECT_EQ(registry.read_dword(kLm, "K", "s"), std::nullopt);
  EXPECT_EQ(registry.read_dword(kLm, "K", "odd"), std::nullopt);
  EXPECT_EQ(registry.read_dword(kLm, "K", "n"), 7u);
  EXPECT_EQ(registry.read_string(kLm, "Missing", "s"), std::nullopt);
  EXPECT_EQ(registry.read_string(kCu, "K", "s"), std::nullopt) << "roots are apart";
}

TEST(MemoryRegistry, DeletingWhatIsAbsentSucceeds) {
  MemoryRegistry registry;
  EXPECT_TRUE(registry.delete_value(kCu, "No\\Such\\Key", "v"));
  registry.add_key(kCu, "Key");
  EXPECT_TRUE(registry.delete_value(kCu, "Key", "v"));
  registry.put_text(kCu, "Key", "v", "x");
  EXPECT_TRUE(registry.delete_value(kCu, "Key", "V"));
  EXPECT_EQ(registry.read_string(kCu, "Key", "v"), std::nullopt);
}

TEST(MemoryRegistry, SubkeysComeInEnumerationOrderUpToSixtyFour) {
  MemoryRegistry registry;
  for (int i = 99; i >= 0; --i) registry.add_key(kLm, "Parent\\k" + std::to_string(i));
  const std::vector<std::string> names = registry.subkeys(kLm, "Parent");
  ASSERT_EQ(names.size(), 64u);
  EXPECT_EQ(names.front(), "k99");
  EXPECT_EQ(names.back(), "k36");
  EXPECT_TRUE(registry.subkeys(kLm, "Nowhere").empty());
}

TEST(MemoryRegistry, EnumerationSkipsLongAndUndecodableNamesAndStopsAtOtherErrors) {
  MemoryRegistry registry;
  registry.add_key(kLm, "P\\a");
  registry.add_subkey_units(kLm, "P", std::u16string(1, u'\xD800'));
  registry.add_subkey_units(kLm, "P", std::u16string(3000, u'x'));
  registry.add_key(kLm, "P\\b");
  registry.add_key(kLm, "P\\c");
  registry.add_key(kLm, "P\\d");
  registry.fail_enumeration(kLm, "P", 4, kErrorMoreData);
  EXPECT_EQ(registry.subkeys(kLm, "P"), (std::vector<std::string>{"a", "b", "d"}));

  registry.fail_enumeration(kLm, "P", 4, kErrorAccessDenied);
  EXPECT_EQ(registry.subkeys(kLm, "P"), (std::vector<std::string>{"a", "b"}));
}

TEST(MemoryRegistry, AnErrorAtEveryIndexEndsTheEnumerationAtOnce) {
  MemoryRegistry registry;
  registry.add_key(kLm, "P\\a");
  registry.fail_enumeration(kLm, "P", std::nullopt, kErrorAccessDenied);
  EXPECT_TRUE(registry.subkeys(kLm, "P").empty());
  EXPECT_EQ(registry.enumeration_steps(), 1u);

  // "More data" at every index is skipped, but not for ever.
  registry.fail_enumeration(kLm, "P", std::nullopt, kErrorMoreData);
  EXPECT_TRUE(registry.subkeys(kLm, "P").empty());
  EXPECT_EQ(registry.enumeration_steps(), 1u + kMaxSubkeyIndexes);
}

TEST(RunValue, OnWritesTheQuotedPathAndTheSignInArgument) {
  MemoryRegistry registry;
  const std::string program = "C:\\Games\\Quennith\\quennith-launcher.exe";
  ASSERT_TRUE(write_run_value(registry, program, true));
  EXPECT_EQ(registry.read_string(kCu, kRunKey, "Quennith"),
            "\"C:\\Games\\Quennith\\quennith-launcher.exe\" --at-sign-in");
  EXPECT_TRUE(run_value_matches(registry, program));
  EXPECT_FALSE(run_value_matches(registry, "D:\\Moved\\quennith-launcher.exe"));
  ASSERT_TRUE(write_run_value(registry, program, false));
  EXPECT_FALSE(run_value_matches(registry, program));
  EXPECT_TRUE(write_run_value(registry, program, false)) << "off twice is harmless";
}

TEST(RunValue, StoredValuesThatCountAsOnOrOff) {
  const std::string program = "C:\\Q\\launcher.exe";
  struct Case {
    std::string stored;
    std::uint32_t type;
    bool on;
  };
  const Case cases[] = {
      {"\"c:\\q\\LAUNCHER.EXE\" --AT-SIGN-IN", kRegSz, true},
      {"\"C:\\Q\\launcher.exe\" --at-sign-in", kRegExpandSz, true},
      {"C:\\Q\\launcher.exe --at-sign-in", kRegSz, false},
      {"\"C:\\Q\\launcher.exe\"  --at-sign-in", kRegSz, false},
      {"\"C:\\Q\\launcher.exe\" --at-sign-in ", kRegSz, false},
  };
  for (const Case& c : cases) {
    MemoryRegistry registry;
    registry.put_text(kCu, kRunKey, "Quennith", c.stored, c.type);
    EXPECT_EQ(run_value_matches(registry, program), c.on) << c.stored;
  }
  MemoryRegistry registry;
  registry.put_dword(kCu, kRunKey, "Quennith", 1);
  EXPECT_FALSE(run_value_matches(registry, program));

  // Only ASCII letters are compared without case.
  registry.put_text(kCu, kRunKey, "Quennith", "\"C:\\\xC3\xA4\\l.exe\" --at-sign-in");
  EXPECT_FALSE(run_value_matches(registry, "C:\\\xC3\x84\\l.exe"));
  EXPECT_TRUE(run_value_matches(registry, "C:\\\xC3\xA4\\L.exe"));
}

TEST(RunValue, ARefusedWriteReturnsTheSystemsError) {
  MemoryRegistry registry;
  registry.fail_writes(RegistryError{kErrorAccessDenied, "Access is denied.\r\n"});
  auto written = write_run_value(registry, "C:\\Q\\launcher.exe", true);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "Access is denied. (os error 5)");
  EXPECT_FALSE(registry.has_key(kCu, kRunKey));
}

}  // namespace
}  // namespace qn::system
