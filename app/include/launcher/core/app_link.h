#pragma once

// What the core asks of the window, from any thread. The shell's handle is
// wrapped behind this so that the core's commands, emitters and threads can
// be run and checked without a window.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace launcher {

class AppLink {
 public:
  virtual ~AppLink() = default;
  // Delivers the event to the page's listeners; a failure is the caller's
  // to drop.
  virtual base::Result<void, std::string> emit(std::string_view event,
                                               std::string_view payload_json) const = 0;
  virtual base::Result<void, std::string> minimize_main() const = 0;
  // Ends the event loop, and with it the launcher, with `code`.
  virtual base::Result<void, std::string> exit(int code) const = 0;
};

// The application handle every command and thread holds a copy of.
using AppHandle = std::shared_ptr<const AppLink>;

}  // namespace launcher
