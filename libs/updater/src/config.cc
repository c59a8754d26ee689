/*
 * Turns the built-in values, the data folder and a channel into the configuration the updater's
 * other functions take. A bad download address or an unknown channel comes back as text, while a
 * version or key built into the program that does not parse goes to fatal_error.
 */
#include "updater/config.h"

#include "manifest/error.h"
#include "manifest/launcher.h"
#include "platform/fatal.h"
#include "updater/address.h"
#include "updater/error.h"

namespace updater {

base::Result<UpdaterConfig, std::string> make_config(const BuiltIns& built_ins,
                                                     const std::filesystem::path& data_dir,
                                                     std::string_view channel) {
  auto base = url::parse(built_ins.download_base);
  if (!base) return base::fail("bad download address: " + std::string(base.error().message()));
  auto version = semver::parse(QN_VERSION);
  if (!version) platform::fatal_error("our own version parses");
  auto keys = manifest::trusted_keys(built_ins.key_texts);
  if (!keys) platform::fatal_error("the committed public keys parse");

  // The channel becomes part of the feed's path and of the accepted marker's file name, so only a
  // known one gets further.
  if (!manifest::is_launcher_channel(channel)) {
    return base::fail(
        UpdaterError::unreadable(manifest::invalid("unknown launcher channel")).message());
  }
  // Joining drops whatever follows the last slash: without this, a base path of /files would give
  // /launcher/... instead of /files/launcher/...
  if (const std::string path = base->pathname(); path.empty() || path.back() != '/') {
    base->set_pathname(path + "/");
  }
  auto feed = base->join("launcher/" + std::string(channel) + "/latest.json");
  if (!feed) {
    return base::fail(
        UpdaterError::unreachable("bad download address: " + std::string(feed.error().message()))
            .message());
  }

  UpdaterConfig config;
  config.feed = std::move(feed).value();
  config.channel = std::string(channel);
  config.trusted_keys = std::move(keys).value();
  config.launcher_dir = data_dir / "launcher";
  config.downloader = engine::new_downloader(base->scheme() == "http");
  config.version = std::move(version).value();
  config.allow_plain_http = built_ins.allow_plain_http;
  config.download_host = base->hostname();
  // The host comes from the same base and so matches; what can still fail is the scheme, a port,
  // credentials or a host that is not a domain.
  if (auto checked = check_address(config.feed, config.download_host, config.allow_plain_http);
      !checked) {
    return base::fail(checked.error().message());
  }
  return config;
}

}  // namespace updater
