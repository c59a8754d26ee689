#pragma once

// The text form of launcher.json, apart from where the file lies.

#include <string>
#include <string_view>

#include "base/result.h"
#include "launcher/settings/settings.h"

namespace launcher {

// Reads the bytes of a settings file. A key of the record that is absent
// keeps its default and a key the record does not have is skipped, but a
// value of the wrong type, a repeated key, a byte-order mark, text after the
// value or text that is not UTF-8 refuse the whole file. A top-level array
// holds the values in key order. The error names what was wrong and where.
base::Result<LauncherSettings, std::string> parse_settings(std::string_view bytes);

// Replaces what must not be used as it stands: a malformed channel, an
// unknown launcher feed, a cap that is not one of the choices.
void repair_settings(LauncherSettings& settings);

// The file's text: pretty JSON, keys in field order, no final line feed.
base::Result<std::string, std::string> settings_json(const LauncherSettings& settings);

}  // namespace launcher
