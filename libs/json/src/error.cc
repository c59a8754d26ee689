/*
 * Renders a parse error as text, leaving out an unset position.
 */
#include "json/error.h"

#include <string>

namespace json {

std::string Error::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace json
