/*
 * Checks what the code under test reports from the registry about WebView2, the Visual C++
 * runtime, the Windows name and build, and the graphics adapters. Each test, or each row of a
 * table, fills a fresh MemoryRegistry with put_text, put_dword or add_key, hands it to one
 * function and compares the result. Since no registry object is shared between rows, a value that
 * a row leaves out is truly absent when the function looks for it.
 */
#include "system/windows_facts.h"

#include <gtest/gtest.h>

#include "system/testsupport/memory_registry.h"

namespace qn::system {
namespace {

constexpr RegistryRoot kLm = RegistryRoot::LocalMachine;
// Must stand above the three places built from it: strings at namespace scope in one file are
// initialised in the order they are defined.
const std::string kGuid = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::string kWebViewPlace1 =
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" + kGuid;
const std::string kWebViewPlace2 = "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\" + kGuid;
// Differs from the second place only in letter case, which the registry ignores; the tests store
// it under CurrentUser, and that root is what makes it a separate place.
const std::string kWebViewPlace3 = "Software\\Microsoft\\EdgeUpdate\\Clients\\" + kGuid;
constexpr std::string_view kVc1 = "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64";
constexpr std::string_view kVc2 =
    "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64";
constexpr std::string_view kNt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view kDisplay =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

TEST(WebView2Version, TheFirstUsablePlaceGivesTheTrimmedVersion) {
  MemoryRegistry registry;
  EXPECT_EQ(webview2_version(registry), std::nullopt);
  registry.put_text(kLm, kWebViewPlace1, "pv", "0.0.0.0");
  registry.put_text(kLm, kWebViewPlace2, "pv", "120.0.2210.91");
  registry.put_text(RegistryRoot::CurrentUser, kWebViewPlace3, "pv", "999.0.0.0");
  EXPECT_EQ(webview2_version(registry), "120.0.2210.91");

  MemoryRegistry blanks;
  // Text that is blank once trimmed is skipped like a missing value, and the second place is not
  // there at all, so the third one answers.
  blanks.put_text(kLm, kWebViewPlace1, "pv", "   ");
  blanks.put_text(RegistryRoot::CurrentUser, kWebViewPlace3, "pv", " 120.0.1.2 ");
  EXPECT_EQ(webview2_version(blanks), "120.0.1.2");
}

// An empty member means the value is not written, which is different from a stored 0; a place
// written as {} leaves its key unmade.
struct VcPlace {
  std::optional<std::uint32_t> installed;
  std::optional<std::string> version;
  std::optional<std::uint32_t> major;
  std::optional<std::uint32_t> minor;
};

void put_place(MemoryRegistry& registry, std::string_view key, const VcPlace& place) {
  if (place.installed) registry.put_dword(kLm, key, "Installed", *place.installed);
  if (place.version) registry.put_text(kLm, key, "Version", *place.version);
  if (place.major) registry.put_dword(kLm, key, "Major", *place.major);
  if (place.minor) registry.put_dword(kLm, key, "Minor", *place.minor);
}

TEST(VcRuntime, PlacesAreReadAndTheBetterOneWins) {
  struct Case {
    const char* what = nullptr;
    VcPlace first;
    VcPlace second;
    std::optional<std::string> text;
    bool present = false;
  };
  // The text column is the version reported and may be set while present is false: 14.38 is found
  // but too old, whereas 14.40 is enough. The minor part is compared as a number, so 14.4 means
  // minor 4 and fails. With "14.50.1" beside Major 14 and Minor 30, the text is still reported,
  // but 14.30 decides.
  const Case cases[] = {
      {"the second place is newer", {1, {}, 14, 38}, {1, {}, 14, 42}, "14.42", true},
      {"numbers alone, too old", {1, {}, 14, 38}, {}, "14.38", false},
      {"a version text with a lower-case v",
       {1, "v14.40.33810.00", {}, {}},
       {},
       "14.40.33810.00",
       true},
      {"leading v's of either case", {1, "vV14.41", {}, {}}, {}, "14.41", true},
      {"a version of one piece is skipped", {1, "14", {}, {}}, {}, std::nullopt, false},
      {"not installed", {0, {}, 15, 0}, {}, std::nullopt, false},
      {"installed absent", {{}, "14.50", 14, 50}, {}, std::nullopt, false},
      {"14.4 is minor 4", {1, "14.4", {}, {}}, {}, "14.4", false},
      {"a greater major", {1, {}, 15, 0}, {}, "15.0", true},
      {"Major and Minor decide over the text", {1, "14.50.1", 14, 30}, {}, "14.50.1", false},
      {"equal versions keep the first place",
       {1, "14.40.1", {}, {}},
       {1, "14.40.2", {}, {}},
       "14.40.1",
       true},
      {"a plus sign is allowed", {1, "+14.+40", {}, {}}, {}, "+14.+40", true},
      {"a blank inside a piece is not", {1, "14. 40", {}, {}}, {}, std::nullopt, false},
      {"the text is trimmed", {1, " 14.40 ", {}, {}}, {}, "14.40", true},
  };
  for (const Case& c : cases) {
    MemoryRegistry registry;
    put_place(registry, kVc1, c.first);
    put_place(registry, kVc2, c.second);
    const Prerequisites found = windows_prerequisites(registry);
    EXPECT_EQ(found.runtime.version, c.text) << c.what;
    EXPECT_EQ(found.runtime.present, c.present) << c.what;
  }
}

TEST(WindowsDescription, NameDisplayVersionAndBuild) {
  struct Case {
    std::optional<std::string> product;
    std::optional<std::string> build;
    std::optional<std::string> display;
    std::optional<std::uint32_t> ubr;
    std::string expected;
  };
  // The name turns from Windows 10 to Windows 11 once the build reads as a number of at least
  // 22000: 22631 and "+22000" do, 19045 and "22631x" do not. Only the first "Windows 10" in the
  // name is replaced. UBR is shown only behind a build, so 7 alone adds nothing, and tabs and line
  // breaks are dropped without leaving a space.
  const Case cases[] = {
      {"Windows 10 Pro", "22631", "23H2", 4460, "Windows 11 Pro 23H2 (build 22631.4460)"},
      {"Windows 10 Pro", "19045", "22H2", 4460, "Windows 10 Pro 22H2 (build 19045.4460)"},
      {{}, {}, {}, {}, "Windows"},
      {{}, {}, {}, 7, "Windows"},
      {"Windows 10 Home", "22631x", {}, {}, "Windows 10 Home (build 22631x)"},
      {"Windows 10 Home", "+22000", {}, {}, "Windows 11 Home (build +22000)"},
      {"Windows 10 Windows 10", "22000", {}, {}, "Windows 11 Windows 10 (build 22000)"},
      {"Windows\t10\nPro", {}, {}, {}, "Windows10Pro"},
  };
  for (const Case& c : cases) {
    MemoryRegistry registry;
    if (c.product) registry.put_text(kLm, kNt, "ProductName", *c.product);
    if (c.build) registry.put_text(kLm, kNt, "CurrentBuildNumber", *c.build);
    if (c.display) registry.put_text(kLm, kNt, "DisplayVersion", *c.display);
    if (c.ubr) registry.put_dword(kLm, kNt, "UBR", *c.ubr);
    EXPECT_EQ(windows_description(registry), c.expected);
  }
}

TEST(WindowsGraphics, FourDigitAdaptersWithADescriptionUpToFour) {
  MemoryRegistry registry;
  // This key and the next two carry a description but lack a name of exactly four digits, so none
  // of them may appear in the result.
  registry.put_text(kLm, std::string(kDisplay) + "\\Properties", "DriverDesc", "not an adapter");
  registry.put_text(kLm, std::string(kDisplay) + "\\000", "DriverDesc", "three digits");
  registry.put_text(kLm, std::string(kDisplay) + "\\00000", "DriverDesc", "five digits");
  // The name fits but there is no DriverDesc, so the adapter is passed over and does not use up
  // one of the four places.
  registry.add_key(kLm, std::string(kDisplay) + "\\0000");
  registry.put_text(kLm, std::string(kDisplay) + "\\0001", "DriverDesc", "Card\tOne\n");
  registry.put_text(kLm, std::string(kDisplay) + "\\0001", "DriverVersion", "31.0.15.3623");
  registry.put_text(kLm, std::string(kDisplay) + "\\0002", "DriverDesc", std::string(200, 'x'));
  // Adds five more adapters, 0003 to 0007. With 0001 and 0002 already listed, only 3 and 4 still
  // fit under the limit of four.
  for (int i = 3; i < 8; ++i) {
    registry.put_text(kLm, std::string(kDisplay) + "\\000" + std::to_string(i), "DriverDesc",
                      "Card " + std::to_string(i));
  }
  // The order is that in which the keys were made. The tab and line break vanish from the first
  // name, the driver suffix appears only where DriverVersion is stored, and the 200 characters are
  // cut to 120.
  const std::vector<std::string> expected = {"CardOne (driver 31.0.15.3623)", std::string(120, 'x'),
                                             "Card 3", "Card 4"};
  EXPECT_EQ(windows_graphics(registry), expected);
}

}  // namespace
}  // namespace qn::system
