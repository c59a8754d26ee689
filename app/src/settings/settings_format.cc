#include "launcher/settings/settings_format.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "json/codec.h"
#include "json/record.h"
#include "manifest/launcher.h"
#include "platform/text.h"

// The install folder is kept as its text: a Linux path is bytes, and the
// writer below refuses the ones that are not UTF-8 before they get here.
template <>
struct json::Codec<std::filesystem::path> {
  static bool read(Reader& r, std::filesystem::path& out) {
    std::string text;
    if (!r.read_string(text)) return false;
    out = std::move(text);
    return true;
  }
  static void write(Writer& w, const std::filesystem::path& v) { w.string(v.native()); }
};

namespace launcher {
namespace {

// Every key may be absent (it keeps its default) and keys the launcher does
// not know are skipped, so a file from a newer launcher still loads.
const json::Record<LauncherSettings>& settings_record() {
  using json::Missing;
  static const auto record =
      json::Record<LauncherSettings>("LauncherSettings", json::Unknown::Skip)
          .field("channel", &LauncherSettings::channel, Missing::UseDefault)
          .field("install_id", &LauncherSettings::install_id, Missing::UseDefault)
          .field("install_dir", &LauncherSettings::install_dir, Missing::UseDefault)
          .field("dl_base", &LauncherSettings::dl_base, Missing::UseDefault)
          .field("gateway", &LauncherSettings::gateway, Missing::UseDefault)
          .field("pair_page", &LauncherSettings::pair_page, Missing::UseDefault)
          .field("bandwidth_limit", &LauncherSettings::bandwidth_limit, Missing::UseDefault)
          .field("close_on_play", &LauncherSettings::close_on_play, Missing::UseDefault)
          .field("crash_reports", &LauncherSettings::crash_reports, Missing::UseDefault)
          .field("launcher_feed", &LauncherSettings::launcher_feed, Missing::UseDefault);
  return record;
}

}  // namespace

base::Result<LauncherSettings, std::string> parse_settings(std::string_view bytes) {
  auto read = json::read(bytes, settings_record());
  if (!read) return base::fail(read.error().text());
  return std::move(*read);
}

void repair_settings(LauncherSettings& settings) {
  if (!is_channel_name(settings.channel)) settings.channel = kDefaultChannel;
  if (!manifest::is_launcher_channel(settings.launcher_feed)) {
    settings.launcher_feed = kDefaultLauncherFeed;
  }
  if (std::find(kBandwidthChoices.begin(), kBandwidthChoices.end(), settings.bandwidth_limit) ==
      kBandwidthChoices.end()) {
    settings.bandwidth_limit = 0;
  }
}

base::Result<std::string, std::string> settings_json(const LauncherSettings& settings) {
  // A Linux path is bytes; the file holds text, so a folder name that is not
  // UTF-8 cannot be written faithfully and is refused instead of mangled.
  if (settings.install_dir && !platform::is_valid_utf8(settings.install_dir->native())) {
    return base::fail(std::string("path contains invalid UTF-8 characters"));
  }
  return json::write(settings, settings_record(), json::Style::Pretty);
}

}  // namespace launcher
