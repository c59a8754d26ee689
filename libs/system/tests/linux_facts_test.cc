/*
 * Checks the facts gathered about a Linux computer: dotted versions and the minimums they are held
 * to, the system's description and the names of its graphics cards. Most tests pass in made-up
 * strings, or files laid out in a temporary folder, and compare the exact result. The two about
 * loaded libraries ask the running test process itself, so their outcome depends on what this
 * program is built and linked with.
 */
#include "system/linux_facts.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "testsupport/temp_folder.h"

namespace qn::system {
namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;
using testsupport::write_file;

TEST(CompareDotted, PiecesCompareAsNumbers) {
  // Compared as text, "9" would come after "30"; as numbers, 9 is below 30.
  EXPECT_LT(compare_dotted("3.4.9", "3.4.30"), 0);
  EXPECT_GT(compare_dotted("2.50.6", "2.50"), 0);
  // A missing piece counts as zero, so 2.50 equals 2.50.0 but is below 2.50.6.
  EXPECT_EQ(compare_dotted("2.50.0", "2.50"), 0);
  EXPECT_LT(compare_dotted("2.9", "2.10.1"), 0);
}

TEST(LinuxPrerequisites, EachRuntimeIsHeldToItsMinimum) {
  // The arguments are two pairs, each a found version and its minimum. 2.44.0 is below 2.50.6, so
  // the web view keeps its version for display but is not present; 3.4.30 meets its minimum
  // exactly, which is enough.
  const Prerequisites found = linux_prerequisites("2.44.0", "2.50.6", "3.4.30", "3.4.30");
  EXPECT_EQ(found.web_view.version, "2.44.0");
  EXPECT_FALSE(found.web_view.present);
  EXPECT_EQ(found.runtime.version, "3.4.30");
  EXPECT_TRUE(found.runtime.present);

  const Prerequisites none = linux_prerequisites(std::nullopt, "2.50.6", std::nullopt, "3.4.30");
  EXPECT_FALSE(none.web_view.version);
  EXPECT_FALSE(none.web_view.present);
  EXPECT_FALSE(none.runtime.present);
}

TEST(CxxRuntime, TheLoadedLibraryDefinesTheVersionsOfThisCompiler) {
  // This program runs on the C++ runtime it was built with; g++ 12's is
  // GLIBCXX_3.4.30.
  const auto version = loaded_cxx_runtime_version();
  // The version is dereferenced below, so the test has to stop here if there is none. The
  // comparison is "at least", since a newer compiler brings a newer library.
  ASSERT_TRUE(version);
  EXPECT_GE(compare_dotted(*version, "3.4.30"), 0) << *version;
  EXPECT_EQ(newest_glibcxx_version("not an ELF file"), std::nullopt);
}

TEST(WebView, NoneWhenThisProcessHasNoWebKit) {
  // This holds as long as nothing linked into the test program loads WebKit.
  EXPECT_EQ(loaded_web_view_version(), std::nullopt);
}

TEST(LinuxDescription, NameVersionAndKernel) {
  TempFolder temp;
  const fs::path debian = temp / "os-release";
  write_file(debian,
             "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
             "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n");
  // The files are tried in order: the missing one is skipped, and PRETTY_NAME wins over NAME and
  // VERSION in the next.
  EXPECT_EQ(linux_description({temp / "missing", debian}, "6.1.0-18-amd64"),
            "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)");

  // Without PRETTY_NAME, NAME and VERSION are joined by a blank. The single quotes around the
  // value go, while the double quotes inside it stay.
  const fs::path plain = temp / "plain";
  write_file(plain, "# comment\nNAME=Arch\nVERSION='rolling \"x\"'\n");
  EXPECT_EQ(linux_description({plain}, "6.9"), "Arch rolling \"x\" (kernel 6.9)");

  // The escaped quote is unescaped and the control character dropped. An empty kernel release
  // leaves out the whole bracket.
  const fs::path controls = temp / "controls";
  write_file(controls, "NAME=\"Bad\\\"\x01Name\"\n");
  EXPECT_EQ(linux_description({controls}, ""), "Bad\"Name");

  EXPECT_EQ(linux_description({temp / "missing"}, "6.9"), "Linux (kernel 6.9)");
}

// A DRM class folder as the kernel lays it out: cards with their PCI
// device's numbers and driver link, connectors and render nodes beside.
class DrmFixture {
 public:
  DrmFixture() { fs::create_directories(drm()); }
  fs::path drm() const { return temp_.path() / "drm"; }
  // A value passed as nullopt leaves its file or link out, as for a card without PCI numbers or a
  // bound driver. The driver's name is carried by the last part of the link's target, not by a
  // file's content.
  void card(const std::string& name, std::optional<std::string> vendor,
            std::optional<std::string> device, std::optional<std::string> driver) {
    const fs::path dev = temp_.path() / "devices" / name;
    fs::create_directories(dev);
    if (vendor) write_file(dev / "vendor", *vendor + "\n");
    if (device) write_file(dev / "device", *device + "\n");
    if (driver) {
      fs::create_directories(temp_.path() / "drivers" / *driver);
      fs::create_symlink(temp_.path() / "drivers" / *driver, dev / "driver");
    }
    fs::create_directories(drm() / name);
    fs::create_symlink(dev, drm() / name / "device");
  }
  fs::path pci_ids() const {
    fs::path list = temp_.path() / "pci.ids";
    // Indentation gives each line its level: no tab for a vendor, one for a device of the vendor
    // above, two for a subsystem, which must not be taken for a device.
    write_file(list,
               "# pci.ids\n"
               "10de  NVIDIA Corporation\n"
               "\t2484  GA104 [GeForce RTX 3070]\n"
               "\t\t1043 881e  a subsystem\n"
               "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
               "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
               "8086  Intel Corporation\n"
               "\t46a6  Alder Lake-P GT2 [Iris Xe Graphics]\n");
    return list;
  }

 private:
  TempFolder temp_{"qn-drm"};
};

TEST(LinuxGraphics, CardsAreNamedFromThePciIdList) {
  // The cards are made out of order, but the lines must come in the order of their numbers. Five
  // cards give four lines: card10, the highest number, has none. The connector and the render node
  // are not cards and add nothing.
  DrmFixture f;
  f.card("card1", "0x10de", "0x2484", "nvidia");
  // The upper-case digits must still find 46a6 in the list.
  f.card("card0", "0x8086", "0x46A6", "i915");
  // A device the list lacks keeps its vendor's name, followed by its number; with no driver link
  // there is no bracket.
  f.card("card2", "0x1002", "0xffff", std::nullopt);
  f.card("card10", "0x1234", "0x1111", "bochs-drm");
  f.card("card3", std::nullopt, std::nullopt, "simpledrm");
  fs::create_directories(f.drm() / "card0-HDMI-A-1");
  fs::create_directories(f.drm() / "renderD128");
  const std::vector<std::string> expected = {
      "Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics] (driver i915)",
      "NVIDIA Corporation GA104 [GeForce RTX 3070] (driver nvidia)",
      "Advanced Micro Devices, Inc. [AMD/ATI] device ffff",
      "display adapter (driver simpledrm)",
  };
  // The first list does not exist, so the search has to go on to the second.
  EXPECT_EQ(linux_graphics(f.drm(), {f.drm() / "none", f.pci_ids()}), expected);
}

TEST(LinuxGraphics, WithoutAListCardsAreNamedByTheirNumbers) {
  DrmFixture f;
  f.card("card0", "0x10de", "0x2484", std::nullopt);
  // The numbers are shown without their 0x prefix.
  EXPECT_EQ(linux_graphics(f.drm(), {}), std::vector<std::string>{"PCI device 10de:2484"});
  EXPECT_TRUE(linux_graphics(f.drm() / "missing", {}).empty());
}

}  // namespace
}  // namespace qn::system
