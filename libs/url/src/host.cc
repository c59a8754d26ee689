/*
 * Turns the host text of an address into a typed host, and numeric hosts back into text.
 * parse_host picks the reader: a bracket means IPv6, a non-special scheme means an opaque host,
 * and the rest is percent-decoded, mapped to ASCII, checked for forbidden characters and only then
 * tested for being IPv4. That order matters, since digits may be written as escapes or in full
 * width and become plain only after decoding and mapping.
 */
#include "host.h"

#include <optional>
#include <vector>

#include "idna.h"
#include "percent.h"
#include "platform/text.h"

namespace url::detail {

namespace {

bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// A "%" is refused in a domain though an opaque host may hold one. The domain was decoded once
// already, so a "%" still present was itself escaped ("a%2541" decodes to "a%41") or began no
// valid escape.
bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The parts between full stops (U+002E only), empty ones included: "a..b"
// gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser. Values beyond 32 bits saturate: any of them makes
// the address fail, so their exact size does not matter.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // A lone "0" is too short for either prefix and stays decimal. "010" gives 8, "0x10" gives 16,
  // "08" is no number, and a bare "0x" leaves no digits and gives 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 2^40 lies above the largest limit parse_ipv4 compares with, 2^32, and 16 times it still fits
  // in 64 bits, so the loop cannot overflow however many digits come.
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (const char c : input) {
    const int digit = platform::hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

bool ends_in_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (const char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

base::Result<std::uint32_t, ErrorKind> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return base::fail(ErrorKind::InvalidIPv4);
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return base::fail(ErrorKind::InvalidIPv4);
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return base::fail(ErrorKind::InvalidIPv4);
  }
  const std::uint64_t last = numbers.back();
  // The last number fills all the bytes the earlier ones leave. With two parts the limit is 2^24,
  // so "127.1" is accepted and becomes (127 << 24) + 1, which is 127.0.0.1.
  if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return base::fail(ErrorKind::InvalidIPv4);
  }
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

base::Result<std::array<std::uint16_t, 8>, ErrorKind> parse_ipv6(std::string_view input) {
  const auto fail = [] { return base::fail(ErrorKind::InvalidIPv6); };
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  // Index of the first piece after "::". The increment that sets it leaves one piece at zero, so
  // "::" stands for at least one zero piece.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return fail();
    if (at(p) == ':') {
      if (compress) return fail();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && platform::hex_digit_value(static_cast<char>(at(p))) >= 0) {
      value =
          value * 16 + static_cast<unsigned>(platform::hex_digit_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail();
      // The digits just read as hexadecimal were really the first decimal number of an IPv4 tail,
      // so they are read again. The tail fills two pieces and therefore cannot start after piece
      // 6.
      p -= length;
      if (piece > 6) return fail();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return fail();
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail();
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail();
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something, so "1:" fails.
      if (at(p) == -1) return fail();
    } else if (at(p) != -1) {
      return fail();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // The pieces read after "::" move to the end, last one first. For "1::2" piece is 3 and
    // compress is 2, so one swap takes the 2 from index 2 to index 7 and leaves a zero behind.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }
  return address;
}

base::Result<Host, ErrorKind> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host(static_cast<unsigned char>(c))) return base::fail(ErrorKind::InvalidHost);
  }
  Host host;
  host.kind = HostKind::Opaque;
  host.text = encode(input, EncodeSet::C0Control);
  return host;
}

}  // namespace

base::Result<Host, ErrorKind> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return base::fail(ErrorKind::InvalidIPv6);
    Host host;
    host.kind = HostKind::IPv6;
    host.ipv6 = TRY(parse_ipv6(input.substr(1, input.size() - 2)));
    return host;
  }
  if (opaque) return parse_opaque_host(input);

  const std::string domain = platform::percent_decode(input);
  // Invalid UTF-8 would decode to U+FFFD, which UTS #46 refuses. Forbidden
  // code points are looked for only after the mapping: "<" followed by
  // U+0338 composes to U+226E, which is allowed.
  if (!platform::is_valid_utf8(domain)) return base::fail(ErrorKind::InvalidHost);
  const auto ascii = domain_to_ascii(domain);
  // The mapping can drop characters: "%C2%AD", a lone soft hyphen, comes out empty, and
  // domain_to_ascii does not count an empty label as an error.
  if (!ascii || ascii->empty()) return base::fail(ErrorKind::InvalidHost);
  for (const char c : *ascii) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) {
      return base::fail(ErrorKind::InvalidHost);
    }
  }
  Host host;
  if (ends_in_number(*ascii)) {
    host.kind = HostKind::IPv4;
    host.ipv4 = TRY(parse_ipv4(*ascii));
    return host;
  }
  host.kind = HostKind::Domain;
  host.text = *ascii;
  return host;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written "::".
  std::optional<std::size_t> compress;
  // Starting at 1 keeps a single zero piece from winning, and the strict comparison below keeps
  // the first of two equal runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // The piece before has already written its own colon, so one more completes the "::"; only
      // at the start are both needed. 1,0,0,0,0,0,0,2 becomes "1:", ":" and "2".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    platform::append_hex_number(out, address[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

}  // namespace url::detail
