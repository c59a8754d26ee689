#pragma once

// A fixed set of variables, for tests that must not touch the process
// environment.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/environment.h"

namespace platform {

class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  void set(const std::string& name, std::string value) { values_[name] = std::move(value); }
  void unset(const std::string& name) { values_.erase(name); }
  std::optional<std::string> get(const std::string& name) const override;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace platform
