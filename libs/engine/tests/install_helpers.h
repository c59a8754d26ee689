#pragma once

// Small helpers shared by the check, apply and launch tests.

#include <chrono>
#include <string>
#include <vector>

#include "engine/layout.h"
#include "engine/state_files.h"
#include "manifest/time.h"
#include "platform/clock.h"
#include "published_files.h"
#include "site.h"
#include "testsupport/temp_folder.h"

namespace engine::test {

inline platform::UtcTime utc(const std::string& text) {
  return platform::UtcTime(std::chrono::seconds(manifest::parse_time(text)->seconds));
}

// A build laid out as a finished apply leaves it, without fetching anything.
inline void install_directly(const EngineConfig& config, const std::string& channel,
                             const Published& published, const std::vector<File>& files,
                             bool make_current = true) {
  const auto root = channel_root(config.install_dir, channel);
  const std::uint64_t build = published.manifest.build;
  for (const File& f : files) testsupport::write_file(build_dir(root, build) / f.path, f.bytes);
  save_manifest(root, build, published.bytes, published.signature);
  if (make_current) testsupport::write_file(root / "current", std::to_string(build) + "\n");
}

}  // namespace engine::test
