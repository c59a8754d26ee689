// Any bytes in launcher.json: reading never crashes, and whatever reads as
// settings is written back in a form that reads as the same settings.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/settings/settings_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = launcher::parse_settings(bytes);
  if (!parsed) return 0;
  launcher::repair_settings(*parsed);
  auto text = launcher::settings_json(*parsed);
  if (!text) std::abort();  // everything read is UTF-8, so it can be written
  auto again = launcher::parse_settings(*text);
  if (!again || !(*again == *parsed)) std::abort();
  return 0;
}
