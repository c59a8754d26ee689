#include "text_readings.h"

#include <unicode/bytestream.h>
#include <unicode/edits.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/text.h"

namespace qn::system::detail {
namespace {

// What a reading is made from: the text as written, each byte its own
// origin, or an earlier reading.
struct Source {
  std::string_view text;
  const std::size_t* origin = nullptr;

  std::size_t origin_of(std::size_t at) const { return origin == nullptr ? at : origin[at]; }
  std::size_t end() const { return origin_of(text.size()); }
};

Source source_of(const TextReading& reading) {
  return {reading.text, reading.origin.data()};
}

// Builds a reading byte by byte, each with its origin.
class ReadingWriter {
 public:
  explicit ReadingWriter(std::size_t size_hint) {
    made_.text.reserve(size_hint);
    made_.origin.reserve(size_hint + 1);
  }

  // The bytes of `from` from `start` up to `end`, each from its own
  // origin.
  void copy(Source from, std::size_t start, std::size_t end) {
    made_.text.append(from.text.substr(start, end - start));
    for (std::size_t i = start; i < end; ++i) made_.origin.push_back(from.origin_of(i));
  }

  // Ends the line written last with a line feed, if the line it was read
  // from had none (the last line of a text), from `origin`, where that
  // line ends.
  void end_line(std::size_t origin) {
    if (!made_.text.empty() && made_.text.back() != '\n') append('\n', origin);
  }

  void append(std::string_view bytes, std::size_t origin) {
    made_.text.append(bytes);
    made_.origin.insert(made_.origin.end(), bytes.size(), origin);
  }
  void append(char byte, std::size_t origin) {
    made_.text.push_back(byte);
    made_.origin.push_back(origin);
  }

  TextReading finish(std::size_t end) && {
    made_.origin.push_back(end);
    return std::move(made_);
  }

 private:
  TextReading made_;
};

int hex_value(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return -1;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = platform::hex_digit_value(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The character of a JSON "\u" escape at `at` and the escape's length: a
// high surrogate with the low one escaped after it makes one character, a
// lone surrogate U+FFFD. Nothing when no escape stands there.
std::optional<std::pair<char32_t, std::size_t>> unicode_escape(std::string_view text,
                                                               std::size_t at) {
  const int unit = hex_value(text, at + 2, 4);
  if (unit < 0) return std::nullopt;
  const auto code = static_cast<char32_t>(unit);
  if (code < 0xD800 || code > 0xDFFF) return std::pair{code, std::size_t{6}};
  if (code <= 0xDBFF && text.substr(at + 6).starts_with("\\u")) {
    const int low = hex_value(text, at + 8, 4);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      const char32_t joined =
          0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
      return std::pair{joined, std::size_t{12}};
    }
  }
  return std::pair{platform::kReplacementCharacter, std::size_t{6}};
}

// The byte a JSON escape of one character stands for, or 0 for none.
char json_escaped(char c) {
  switch (c) {
    case '/':
    case '\\':
    case '"':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// The reading with every ill-formed part of its bytes as U+FFFD, from where
// that part came from.
TextReading repaired(const TextReading& from) {
  ReadingWriter out(from.text.size());
  std::string replacement;
  platform::append_utf8(replacement, platform::kReplacementCharacter);
  for (std::size_t pos = 0; pos < from.text.size();) {
    const std::size_t start = pos;
    if (platform::decode_code_point(from.text, pos)) {
      for (std::size_t i = start; i < pos; ++i) out.append(from.text[i], from.origin[i]);
    } else {
      out.append(replacement, from.origin[start]);
    }
  }
  return std::move(out).finish(from.origin.back());
}

// The length of the escape at `at` and what it stands for; 0 when none
// stands there.
std::size_t escape_at(std::string_view text, std::size_t at, std::string& bytes) {
  bytes.clear();
  if (text[at] == '%') {
    const int byte = hex_value(text, at + 1, 2);
    if (byte < 0) return 0;
    bytes.push_back(static_cast<char>(byte));
    return 3;
  }
  if (text[at] != '\\' || at + 1 >= text.size()) return 0;
  if (text[at + 1] == 'u') {
    const auto escape = unicode_escape(text, at);
    if (!escape) return 0;
    platform::append_utf8(bytes, escape->first);
    return escape->second;
  }
  const char byte = json_escaped(text[at + 1]);
  if (byte == 0) return 0;
  bytes.push_back(byte);
  return 2;
}

// Where the line that begins at `start` ends, after its line feed if it
// has one.
std::size_t line_end(std::string_view text, std::size_t start) {
  const std::size_t feed = text.find('\n', start);
  return feed == std::string_view::npos ? text.size() : feed + 1;
}

// Whether the text holds an escape at or after `at`, which then stands at
// the first one.
bool find_escape(std::string_view text, std::size_t& at, std::string& bytes) {
  for (at = text.find_first_of("%\\", at); at != std::string_view::npos;
       at = text.find_first_of("%\\", at + 1)) {
    if (escape_at(text, at, bytes) != 0) return true;
  }
  return false;
}

std::optional<TextReading> decode(Source from) {
  const std::string_view text = from.text;
  std::string bytes;
  std::optional<ReadingWriter> out;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = line_end(text, start);
    const std::string_view line = text.substr(0, end);
    std::size_t at = start;
    if (!find_escape(line, at, bytes)) {
      start = end;
      continue;
    }
    if (!out) out.emplace(end - start);
    out->copy(from, start, at);
    while (at < end) {
      if (const std::size_t length = escape_at(line, at, bytes); length != 0) {
        out->append(bytes, from.origin_of(at));
        at += length;
      } else {
        out->append(line[at], from.origin_of(at));
        ++at;
      }
    }
    out->end_line(from.origin_of(end));
    start = end;
  }
  if (!out) return std::nullopt;
  TextReading reading = std::move(*out).finish(from.end());
  if (!platform::is_valid_utf8(reading.text)) return repaired(reading);
  return reading;
}

bool is_composed(const icu::Normalizer2& nfc, std::string_view text) {
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return true;
  }
  UErrorCode status = U_ZERO_ERROR;
  const bool composed = nfc.isNormalizedUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  return composed || U_FAILURE(status);
}

// Composes the line of `from` from `start` to `end` into `out`. False when
// the normaliser fails.
bool compose_line(const icu::Normalizer2& nfc, Source from, std::size_t start, std::size_t end,
                  ReadingWriter& out) {
  const std::string_view line = from.text.substr(start, end - start);
  std::string text;
  text.reserve(line.size());
  icu::StringByteSink<std::string> sink(&text);
  icu::Edits edits;
  UErrorCode status = U_ZERO_ERROR;
  nfc.normalizeUTF8(0, icu::StringPiece(line.data(), static_cast<int32_t>(line.size())), sink,
                    &edits, status);
  if (U_FAILURE(status)) return false;
  // Unchanged bytes keep their own origins; the bytes of a changed part
  // all come from where that part begins.
  icu::Edits::Iterator part = edits.getFineIterator();
  std::size_t written = 0;
  while (part.next(status)) {
    const std::size_t at = start + static_cast<std::size_t>(part.sourceIndex());
    const auto length = static_cast<std::size_t>(part.newLength());
    if (written + length > text.size()) return false;
    for (std::size_t i = 0; i < length; ++i) {
      out.append(text[written + i], from.origin_of(part.hasChange() ? at : at + i));
    }
    written += length;
  }
  return U_SUCCESS(status) && written == text.size();
}

// Line by line: the normaliser's changes then never reach over a line
// feed, whatever it makes of the marks after one.
std::optional<TextReading> compose(Source from) {
  if (from.text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return std::nullopt;
  std::optional<ReadingWriter> out;
  for (std::size_t start = 0; start < from.text.size();) {
    const std::size_t end = line_end(from.text, start);
    if (!is_composed(*nfc, from.text.substr(start, end - start))) {
      if (!out) out.emplace(end - start);
      if (!compose_line(*nfc, from, start, end, *out)) return std::nullopt;
      out->end_line(from.origin_of(end));
    }
    start = end;
  }
  if (!out) return std::nullopt;
  return std::move(*out).finish(from.end());
}

}  // namespace

std::size_t TextReading::source_end(std::size_t end) const {
  // The bytes of one escape share their origin: the part that gave the
  // last of them ends where the next origin begins.
  const std::size_t last = origin[end - 1];
  while (end < text.size() && origin[end] == last) ++end;
  return origin[end];
}

std::optional<TextReading> read_decoded(std::string_view written) {
  return decode(Source{written});
}

std::optional<TextReading> read_decoded(const TextReading& from) {
  return decode(source_of(from));
}

std::optional<TextReading> read_composed(std::string_view written) {
  return compose(Source{written});
}

std::optional<TextReading> read_composed(const TextReading& from) {
  return compose(source_of(from));
}

std::string composed(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX) ||
      is_composed(*nfc, text)) {
    return std::string(text);
  }
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                     nullptr, status);
  return U_SUCCESS(status) ? out : std::string(text);
}

}  // namespace qn::system::detail
