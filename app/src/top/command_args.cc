/*
 * Reads typed arguments out of a command's JSON object and words the refusal when one does not
 * fit. The constructor parses once; each reader then looks its key up with member and returns the
 * value or a text built by invalid_args_text. A reader reports just its own key, so a command with
 * several arguments shows the first failure it meets.
 */
#include "top/command_args.h"

#include "json/value.h"
#include "json/writer.h"

namespace launcher {
namespace {

// How a value that has the wrong type is named in the refusal.
std::string describe(const json::Value& value) {
  // The parser stores 5 as number_unsigned and -5 as number_integer, so each is read with the
  // matching C++ type.
  switch (value.type()) {
    case json::Value::value_t::null:
      return "null";
    case json::Value::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::Value::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::Value::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::Value::value_t::number_float:
      return "floating point `" + json::format_double(value.get<double>()) + "`";
    case json::Value::value_t::string: {
      std::string text = "string ";
      json::append_quoted(text, value.get_ref<const std::string&>());
      return text;
    }
    case json::Value::value_t::array:
      return "sequence";
    // For parsed JSON text, an object is the type that is left.
    default:
      return "map";
  }
}

std::string wrong_type(const json::Value& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

}  // namespace

std::string invalid_args_text(std::string_view arg, std::string_view command,
                              std::string_view reason) {
  return "invalid args `" + std::string(arg) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

CommandArgs::CommandArgs(std::string_view command, std::string_view args_json)
    : command_(command), args_(std::make_unique<json::Value>(json::Value::object())) {
  // On a parse failure or a non-object such as `[1]`, args_ stays the empty object, and a required
  // key is then reported as missing.
  if (auto parsed = json::parse(args_json); parsed && parsed->is_object()) {
    *args_ = std::move(parsed).value();
  }
}

// Defined here because the header only forward-declares the JSON type, and unique_ptr needs the
// complete type to delete it.
CommandArgs::~CommandArgs() = default;

// The pointer leads into args_ and lives as long as this object. nullptr means the key is absent;
// a JSON null gives a pointer to a null value.
const json::Value* CommandArgs::member(std::string_view name) const {
  auto found = args_->find(std::string(name));
  return found == args_->end() ? nullptr : &*found;
}

std::string CommandArgs::invalid(std::string_view name, std::string_view reason) const {
  return invalid_args_text(name, command_, reason);
}

// For `sign_in` without an email the whole text is: invalid args `email` for command `sign_in`:
// command sign_in missing required key email.
std::string CommandArgs::missing(std::string_view name) const {
  return invalid(name, "command " + command_ + " missing required key " + std::string(name));
}

base::Result<std::string, std::string> CommandArgs::text(std::string_view name) const {
  const json::Value* value = member(name);
  if (!value) return base::fail(missing(name));
  if (!value->is_string()) return base::fail(invalid(name, wrong_type(*value, "a string")));
  return value->get<std::string>();
}

base::Result<bool, std::string> CommandArgs::flag(std::string_view name) const {
  const json::Value* value = member(name);
  if (!value) return base::fail(missing(name));
  if (!value->is_boolean()) return base::fail(invalid(name, wrong_type(*value, "a boolean")));
  return value->get<bool>();
}

base::Result<std::uint64_t, std::string> CommandArgs::unsigned_number(std::string_view name) const {
  const json::Value* value = member(name);
  if (!value) return base::fail(missing(name));
  // The unsigned test must come first, since is_number_integer is also true for unsigned values.
  // So 5 is returned, -1 is an invalid value, and 5.0 is a wrong type.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    return base::fail(invalid(name, "invalid value: " + describe(*value) + ", expected u64"));
  }
  return base::fail(invalid(name, wrong_type(*value, "u64")));
}

base::Result<std::optional<std::string>, std::string> CommandArgs::optional_text(
    std::string_view name) const {
  const json::Value* value = member(name);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return base::fail(invalid(name, wrong_type(*value, "a string or null")));
  }
  return std::optional<std::string>(value->get<std::string>());
}

}  // namespace launcher
