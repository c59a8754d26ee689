/*
 * Reads the registry to tell whether the WebView2 and Visual C++ runtimes are present, and reads,
 * writes or removes the value that starts the launcher at sign-in. The functions that need the
 * registry get it through the Registry interface, so their answers depend on the object passed in.
 * The one system_registry supplies holds nothing: with it both runtimes come out missing, the run
 * value does not match, and turning start at sign-in on fails while turning it off succeeds.
 */
#include "launcher/services/registry.h"

#include <charconv>

#include "wording/wording.h"

namespace launcher {
namespace {

constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kRunValue = "Quennith";
constexpr std::string_view kWebView2Client = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr std::uint32_t kVcMajor = 14;
constexpr std::uint32_t kVcMinor = 40;

class NoRegistry final : public Registry {
 public:
  std::optional<std::string> read_text(RegistryRoot, std::string_view,
                                       std::string_view) const override {
    return std::nullopt;
  }
  std::optional<std::uint32_t> read_number(RegistryRoot, std::string_view,
                                           std::string_view) const override {
    return std::nullopt;
  }
  std::vector<std::string> subkeys(RegistryRoot, std::string_view) const override { return {}; }
  base::Result<void, std::string> write_text(RegistryRoot, std::string_view, std::string_view,
                                             std::string_view) override {
    return base::fail(std::string("this system has no registry"));
  }
  base::Result<void, std::string> delete_value(RegistryRoot, std::string_view,
                                               std::string_view) override {
    // With no registry the value is already absent, which is what the caller wants, so this
    // succeeds where write_text has to fail.
    return {};
  }
};

std::optional<std::string> webview2_version(const Registry& registry) {
  const std::string tail = std::string(kWebView2Client);
  const std::pair<RegistryRoot, std::string> places[] = {
      {RegistryRoot::LocalMachine,
       "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" + tail},
      {RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\" + tail},
      {RegistryRoot::CurrentUser, "Software\\Microsoft\\EdgeUpdate\\Clients\\" + tail},
  };
  for (const auto& [root, key] : places) {
    auto version = registry.read_text(root, key, "pv");
    if (version && !version->empty() && *version != "0.0.0.0") return version;
  }
  return std::nullopt;
}

// The quotes keep a program path with spaces in one piece. Writing and matching both use this
// text, so a change to its form makes values written earlier stop matching.
std::string quoted_run_command(const std::filesystem::path& program) {
  return "\"" + program.string() + "\" --at-sign-in";
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, by adding 32 ('Q', 81, becomes 'q', 113); other bytes, including
    // those of non-ASCII letters, must be equal.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Registry> system_registry() {
  return std::make_unique<NoRegistry>();
}

ComputerView check_prerequisites(const Registry& registry) {
  ComputerView view;

  PrereqItem webview2{"webview2", wording::text("prereq_webview2"), "", false};
  if (auto version = webview2_version(registry)) {
    webview2.present = true;
    webview2.status = wording::text_with("prereq_present", {{"version", *version}});
  } else {
    webview2.status = wording::text("prereq_missing");
  }
  view.items.push_back(std::move(webview2));

  PrereqItem vc{"vc_runtime", wording::text("prereq_vc_runtime"), "", false};
  const std::string_view keys[] = {"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64",
                                   "SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\"
                                   "Runtimes\\x64"};
  // Stands when neither key below is marked as installed.
  vc.status = wording::text("prereq_missing");
  for (std::string_view key : keys) {
    // An absent number compares unequal to 1, so a missing key is skipped just like one marked 0.
    if (registry.read_number(RegistryRoot::LocalMachine, key, "Installed") != 1u) continue;
    auto major = registry.read_number(RegistryRoot::LocalMachine, key, "Major").value_or(0);
    auto minor = registry.read_number(RegistryRoot::LocalMachine, key, "Minor").value_or(0);
    auto version = registry.read_text(RegistryRoot::LocalMachine, key, "Version");
    // The minor number counts only when the majors are equal: 14.40 and 15.0 pass, 14.38 does not.
    // A missing number was read as 0 and so fails.
    const bool new_enough = major > kVcMajor || (major == kVcMajor && minor >= kVcMinor);
    if (new_enough) {
      vc.present = true;
      vc.status = version ? wording::text_with("prereq_present", {{"version", *version}})
                          : wording::text("prereq_present_plain");
    } else {
      vc.status = wording::text_with("prereq_old", {{"version", version.value_or("")}});
    }
    // The first key marked as installed decides, even when its version is too old; the second is
    // then not read.
    break;
  }
  // Covers both a missing runtime and one that is too old. A missing WebView2 shows in its own
  // item and sets no notice.
  if (!vc.present) {
    view.notice = wording::text("prereq_notice_vc_runtime");
    view.notice_id = "vc_runtime";
  }
  view.items.push_back(std::move(vc));
  return view;
}

// An absent value is no match. The whole command is compared, so an entry for a launcher in
// another folder does not match either.
bool run_value_matches(const Registry& registry, const std::filesystem::path& program) {
  auto value = registry.read_text(RegistryRoot::CurrentUser, kRunKey, kRunValue);
  return value && equal_ignoring_ascii_case(*value, quoted_run_command(program));
}

base::Result<void, std::string> write_run_value(Registry& registry,
                                                const std::filesystem::path& program, bool on) {
  if (on) {
    return registry.write_text(RegistryRoot::CurrentUser, kRunKey, kRunValue,
                               quoted_run_command(program));
  }
  return registry.delete_value(RegistryRoot::CurrentUser, kRunKey, kRunValue);
}

}  // namespace launcher
