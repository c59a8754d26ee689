/*
 * Turns names and values into shell assignments, one to a line, and reads such text back without a
 * shell. shell_assignment and read_value are two halves of one quoting rule and share shell_safe,
 * so a change to one needs the matching change in the other. write_ready_file puts the finished
 * text in place through platform::write_atomic.
 */
#include "world/ready_file.h"

#include "platform/atomic_write.h"

namespace world {

namespace {

// Characters that may stand bare in a value. A space, a quote, a dollar sign or a line feed is not
// among them and makes shell_assignment quote the whole value.
bool shell_safe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/:._-+,@%=").find(c) != std::string_view::npos;
}

// Letters, digits and underscores in plain ASCII, with no digit in front, as the shell wants its
// variable names.
bool is_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

// The value of one line after "NAME=": bare, or single-quoted pieces with
// '\'' between them.
base::Result<std::string, std::string> read_value(std::string_view text) {
  // Pieces are joined without a gap, as a shell does: 'it'\''s' is the quoted piece it, an escaped
  // quote and the quoted piece s, which gives it's.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos) return base::fail(std::string("unclosed quote"));
      out.append(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '\\' && i + 1 < text.size()) {
      // The character after a backslash is taken as it is. A backslash at the very end has nothing
      // to escape and falls through to the error below.
      out.push_back(text[i + 1]);
      i += 2;
    } else if (shell_safe(c)) {
      out.push_back(c);
      ++i;
    } else {
      return base::fail(std::string("a character the shell would read otherwise"));
    }
  }
  return out;
}

}  // namespace

std::string shell_assignment(const std::string& name, const std::string& value) {
  // An empty value counts as not plain, so it is written as NAME='' and not as a bare NAME=.
  bool plain = !value.empty();
  for (char c : value) plain = plain && shell_safe(c);
  if (plain) return name + "=" + value;
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
      // added and a new quote is opened.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return name + "=" + quoted + "'";
}

std::string ready_text(const Assignments& assignments) {
  std::string text;
  for (const auto& [name, value] : assignments) text += shell_assignment(name, value) + "\n";
  return text;
}

// Stops at the first bad line and names it, counting from 1; a blank line is bad too. Empty text
// gives an empty map. One line is one assignment, so values may not contain a line feed.
base::Result<std::map<std::string, std::string>, std::string> read_ready_text(
    std::string_view text) {
  std::map<std::string, std::string> values;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    // The last line needs its line feed as well, so text that was cut off in the middle of a line
    // is refused.
    if (end == std::string_view::npos) {
      return base::fail("line " + std::to_string(number) + ": no line feed");
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // Only the first equals sign splits the line; later ones belong to the value.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !is_name(line.substr(0, equals))) {
      return base::fail("line " + std::to_string(number) + ": not an assignment");
    }
    auto value = read_value(line.substr(equals + 1));
    if (!value) return base::fail("line " + std::to_string(number) + ": " + value.error());
    // A name that comes twice keeps its last value, as it would in a shell.
    values[std::string(line.substr(0, equals))] = std::move(*value);
  }
  return values;
}

base::Result<void, std::string> write_ready_file(const std::filesystem::path& path,
                                                 std::string_view text) {
  auto written = platform::write_atomic(path, platform::temp_path_appending(path), text);
  if (!written) return base::fail(written.error().text());
  return {};
}

}  // namespace world
