// Arbitrary bytes as an address, alone and against a few bases: no crash, no
// hang, no sanitizer report; and whatever parses reads back from its href to
// the same href, also after the setters ran.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

void check_round_trip(const url::Url& u) {
  const std::string href = u.href();
  const auto again = url::parse(href);
  if (!again || again->href() != href) __builtin_trap();
  // Every accessor must be callable on every result.
  (void)u.origin();
  (void)u.host();
  (void)u.pathname();
  (void)u.search();
  (void)u.hash();
  (void)u.effective_port();
}

void exercise(std::string_view input, const url::Url* base, std::string_view setter_value) {
  const auto parsed = url::parse(input, base);
  if (!parsed) {
    (void)parsed.error().message();
    return;
  }
  check_round_trip(*parsed);
  url::Url with_query = *parsed;
  with_query.set_query(setter_value);
  check_round_trip(with_query);
  url::Url with_fragment = *parsed;
  with_fragment.set_fragment(setter_value);
  check_round_trip(with_fragment);
  url::Url with_path = *parsed;
  with_path.set_pathname(setter_value);
  check_round_trip(with_path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // "input\0base" gives the fuzzer its own base.
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) {
    const auto base = url::parse(bytes.substr(nul + 1));
    if (base) exercise(bytes.substr(0, nul), &*base, bytes.substr(nul + 1));
  }

  exercise(bytes, nullptr, bytes);
  static const char* const kBases[] = {"https://user:pw@example.com:8443/a/b/c?q#f",
                                       "file:///C:/dir/file", "sc://host/a/b", "sc:/a/b",
                                       "mailto:someone@example.com"};
  for (const char* text : kBases) {
    const auto base = url::parse(text);
    if (base) exercise(bytes, &*base, bytes);
  }
  return 0;
}
