#pragma once

// The two runtimes the launcher reports: the web view its window runs on,
// and the C++ runtime the game needs. Each is known by a version text, and
// present when it is there and new enough.

#include <optional>
#include <string>

namespace qn::system {

struct Prerequisite {
  // None when the runtime was not found.
  std::optional<std::string> version;
  bool present = false;
};

struct Prerequisites {
  Prerequisite web_view;
  Prerequisite runtime;
};

}  // namespace qn::system
