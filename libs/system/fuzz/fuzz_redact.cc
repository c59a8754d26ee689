// Throws arbitrary bytes at the redaction and checks what the crash report
// relies on: the result is UTF-8, the same whatever the size of the pieces
// the text is worked through in, and a value after "token=" never survives
// in the clear, wherever it stands.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/testsupport/map_environment.h"
#include "platform/text.h"
#include "system/redact.h"

namespace {

const platform::MapEnvironment& environment() {
  static const platform::MapEnvironment env(std::map<std::string, std::string>{
      {"USERNAME", "pla"}, {"COMPUTERNAME", "de-7"}, {"HOME", "/srv/player-7341"}});
  return env;
}

std::size_t count(std::string_view text, std::string_view word) {
  std::size_t found = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    ++found;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string whole = qn::system::redact(bytes, environment());
  if (!platform::is_valid_utf8(whole)) std::abort();
  for (std::size_t piece : {1, 7, 64}) {
    if (qn::system::detail::redact(bytes, environment(), piece) != whole) std::abort();
  }
  // A secret no rule may keep, put after the text and before it: it comes
  // out no more often than the text itself holds it.
  constexpr std::string_view kSecret = "Zq7Secret";
  const std::size_t held = count(bytes, kSecret);
  for (const std::string& text : {std::string(bytes) + "\ntoken=" + std::string(kSecret),
                                  "token=" + std::string(kSecret) + std::string(bytes)}) {
    if (count(qn::system::redact(text, environment()), kSecret) > held) std::abort();
  }
  return 0;
}
