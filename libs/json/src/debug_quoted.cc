#include <string>
#include <string_view>

#include "json/reader.h"
#include "platform/text.h"

namespace json {

// One quoted form for every message of the launcher.
std::string debug_quoted(std::string_view text) {
  return platform::debug_quoted(text);
}

}  // namespace json
