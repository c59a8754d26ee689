#pragma once

// The named points of an apply and of the pointer switch, and the hook that
// is asked at each whether to go on. The launcher's jobs pass a hook that
// always goes on; tests stop at a stage to show what is left on disk there.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/os_error.h"

namespace engine {

struct Stage {
  // In the order an apply reaches them.
  enum class Kind {
    BuildDirMade,
    FilePlaced,  // with `count`: files placed so far in this apply, from 1
    BeforeVerify,
    Verified,
    ManifestSaved,
    PointerWritten,
    Switched,
  };

  Kind kind = Kind::BuildDirMade;
  std::uint64_t count = 0;

  static Stage file_placed(std::uint64_t count) { return Stage{Kind::FilePlaced, count}; }

  // The stage's name; FilePlaced with its count: "FilePlaced(3)".
  std::string text() const;

  bool operator==(const Stage&) const = default;
};

class StopAt {
 public:
  virtual ~StopAt() = default;
  // Nothing: go on. An error: stop here, leaving on disk what this stage
  // has reached.
  virtual base::Result<void, platform::OsError> stop_at(const Stage& stage) = 0;
  // False for a hook that never stops: the apply may then place files on
  // several threads, since no stage can end it between two of them.
  virtual bool may_stop() const { return true; }
};

// The hook of the launcher's own jobs.
class NeverStop final : public StopAt {
 public:
  base::Result<void, platform::OsError> stop_at(const Stage&) override { return {}; }
  bool may_stop() const override { return false; }
};

}  // namespace engine
