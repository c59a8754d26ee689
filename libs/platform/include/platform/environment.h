#pragma once

// Reading environment variables through a seam, so that start-up and the
// known folders can be tested without touching the process environment.

#include <optional>
#include <string>

namespace platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The value of `name`, or nothing when it is not set. A variable set to the
  // empty text answers the empty text.
  virtual std::optional<std::string> get(const std::string& name) const = 0;
};

// The environment of this process (getenv).
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override;
};

}  // namespace platform
