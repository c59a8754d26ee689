#pragma once

// The folder names a launcher's program may lie in, for the tests that have
// the desktop's own loaders start the autostart entry.

#include <string>
#include <vector>

namespace qn::system::testing {

// Folders every loader must start the launcher from.
inline const std::vector<std::string> kStartedFolders = {
    "plain",
    "with spaces",
    "100%",
    "50%done",
    "%f %u %%",
    "a=b",
    "double\"quote",
    "it's",
    "semi;colon&amp|pipe",
    "<angles>~#*?",
    "caf\xC3\xA9 \xE2\x82\xAC",
    "tab\there",
    "line\nfeed",
};

// Folders whose path no entry can start under both GLib and systemd's
// generator: the setting is refused for them.
inline const std::vector<std::string> kRefusedFolders = {
    "dollar$HOME", "tick`ls`", "back\\slash", "100%=all", "a=\"b\"",
};

// A program that writes down how it was started, one argument a line.
constexpr const char* kRecordingProgram =
    "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$QN_AUTOSTART_RECORD\"\n";

// A record's lines, one argument a line (a line feed in an argument splits
// it in two, in the record and here alike).
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The record of `program` started at sign-in.
inline std::vector<std::string> started_at_sign_in(const std::string& program) {
  return lines_of(program + "\n--at-sign-in\n");
}

}  // namespace qn::system::testing
