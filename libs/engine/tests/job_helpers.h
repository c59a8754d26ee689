#pragma once

// What the repair and rollback tests hand the engine: a cancel flag, the
// reports, and a hook that stops once at a chosen stage.

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include "engine/apply.h"
#include "engine/stage.h"

namespace engine::test {

struct StopOnceAt final : StopAt {
  std::optional<Stage> at;
  base::Result<void, platform::OsError> stop_at(const Stage& stage) override {
    if (at && *at == stage) {
      at.reset();
      return base::fail(platform::OsError::from_code(EINTR));
    }
    return {};
  }
};

struct TestJob {
  std::atomic<bool> cancel{false};
  std::vector<Progress> reports;
  StopOnceAt hook;
  std::function<void(const Progress&)> on_report;

  JobContext context() {
    return JobContext{cancel,
                      [this](const Progress& report) {
                        reports.push_back(report);
                        if (on_report) on_report(report);
                      },
                      &hook};
  }
};

}  // namespace engine::test
