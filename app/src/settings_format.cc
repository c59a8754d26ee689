#include "launcher/settings_format.h"

#include <algorithm>

#include "json/codec.h"
#include "json/record.h"
#include "platform/text.h"

namespace launcher {
namespace {

// The file's view of the record: the same fields with the install folder as
// text. Every key may be absent (it keeps its default) and keys the launcher
// does not know are skipped, so a file from a newer launcher still loads.
struct StoredSettings {
  std::string channel{kDefaultChannel};
  std::string install_id;
  std::optional<std::string> install_dir;
  std::optional<std::string> dl_base;
  std::optional<std::string> gateway;
  std::optional<std::string> pair_page;
  std::uint64_t bandwidth_limit = 0;
  bool close_on_play = false;
  bool crash_reports = false;
  std::string launcher_feed{kDefaultLauncherFeed};
};

const json::Record<StoredSettings>& stored_settings_record() {
  using json::Missing;
  static const auto record =
      json::Record<StoredSettings>("LauncherSettings", json::Unknown::Skip)
          .field("channel", &StoredSettings::channel, Missing::UseDefault)
          .field("install_id", &StoredSettings::install_id, Missing::UseDefault)
          .field("install_dir", &StoredSettings::install_dir, Missing::UseDefault)
          .field("dl_base", &StoredSettings::dl_base, Missing::UseDefault)
          .field("gateway", &StoredSettings::gateway, Missing::UseDefault)
          .field("pair_page", &StoredSettings::pair_page, Missing::UseDefault)
          .field("bandwidth_limit", &StoredSettings::bandwidth_limit, Missing::UseDefault)
          .field("close_on_play", &StoredSettings::close_on_play, Missing::UseDefault)
          .field("crash_reports", &StoredSettings::crash_reports, Missing::UseDefault)
          .field("launcher_feed", &StoredSettings::launcher_feed, Missing::UseDefault);
  return record;
}

}  // namespace

base::Result<LauncherSettings, std::string> parse_settings(std::string_view bytes) {
  auto read = json::read(bytes, stored_settings_record());
  if (!read) return base::fail(read.error().text());
  StoredSettings& stored = *read;
  LauncherSettings settings;
  settings.channel = std::move(stored.channel);
  settings.install_id = std::move(stored.install_id);
  if (stored.install_dir) settings.install_dir = std::filesystem::path(*stored.install_dir);
  settings.dl_base = std::move(stored.dl_base);
  settings.gateway = std::move(stored.gateway);
  settings.pair_page = std::move(stored.pair_page);
  settings.bandwidth_limit = stored.bandwidth_limit;
  settings.close_on_play = stored.close_on_play;
  settings.crash_reports = stored.crash_reports;
  settings.launcher_feed = std::move(stored.launcher_feed);
  return settings;
}

void repair_settings(LauncherSettings& settings) {
  if (!is_channel_name(settings.channel)) settings.channel = kDefaultChannel;
  if (settings.launcher_feed != "stable" && settings.launcher_feed != "test") {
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
  StoredSettings stored{settings.channel,         settings.install_id,    std::nullopt,
                        settings.dl_base,         settings.gateway,       settings.pair_page,
                        settings.bandwidth_limit, settings.close_on_play, settings.crash_reports,
                        settings.launcher_feed};
  if (settings.install_dir) stored.install_dir = settings.install_dir->native();
  return json::write(stored, stored_settings_record(), json::Style::Pretty);
}

}  // namespace launcher
