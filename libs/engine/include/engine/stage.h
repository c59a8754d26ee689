#pragma once

// The named points of an apply and of the pointer switch, and the hook that
// may be asked at each whether to go on. The launcher's jobs give no hook
// and so never stop at a stage; tests stop at one to show what is left on
// disk there. Whether a hook is given changes nothing else: the apply takes
// the same steps, on the same threads, and asks at the same points.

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
  // has reached, with the files that other threads were placing or
  // fetching then let finish.
  virtual base::Result<void, platform::OsError> stop_at(const Stage& stage) = 0;
};

}  // namespace engine
