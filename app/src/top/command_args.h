#pragma once

// Reading a command's arguments from its JSON object. The error texts are
// the ones the page shows for an argument it sent wrong.

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace launcher {

class CommandArgs {
 public:
  // Text that is not a JSON object reads as an object without members.
  CommandArgs(std::string_view command, std::string_view args_json);
  ~CommandArgs();
  CommandArgs(const CommandArgs&) = delete;
  CommandArgs& operator=(const CommandArgs&) = delete;

  base::Result<std::string, std::string> text(std::string_view name) const;
  base::Result<bool, std::string> flag(std::string_view name) const;
  base::Result<std::uint64_t, std::string> unsigned_number(std::string_view name) const;
  // Absent and null both read as none.
  base::Result<std::optional<std::string>, std::string> optional_text(std::string_view name) const;

 private:
  // The parsed object is held apart so that only the reader of the
  // arguments reads the JSON library.
  const nlohmann::ordered_json* member(std::string_view name) const;
  std::string invalid(std::string_view name, std::string_view reason) const;
  std::string missing(std::string_view name) const;

  std::string command_;
  std::unique_ptr<nlohmann::ordered_json> args_;
};

// "invalid args `{arg}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view arg, std::string_view command,
                              std::string_view reason);

}  // namespace launcher
