/*
 * Splits XML bytes into a stream of events, one for each call of next(), and keeps the stack of
 * open elements to match closing tags against. The first byte or two at the read position choose
 * the method that finds the event's end, moves the position past it and has its bytes checked as
 * UTF-8. A fault moves the position to the end of the input, so a call after it gives End and
 * nothing behind the fault is read. References are handed on undecoded, and a tag's attributes
 * stay raw text until parse_attributes is called on them.
 */
#include "news/xml_reader.h"

#include <string>

#include "platform/text.h"

namespace news::xml {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Counted in bytes, both as the longest name shown plain and as the length a longer one is cut to.
constexpr std::size_t kShownName = 64;

// Only the four white space characters of XML count; a no-break space is an ordinary byte sequence
// here and may stand in a name.
bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The offset of the first byte that is not part of well-formed UTF-8, or
// npos when every byte is.
std::size_t first_bad_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t at = pos;
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    // Decoding has to move `pos` past the character for the loop to advance, so the start of the
    // character is kept in `at` for the answer.
    if (!platform::decode_code_point(bytes, pos)) return at;
  }
  return std::string_view::npos;
}

// A name from the document as a fault shows it: plain when it is short and
// holds no control bytes, else in the quoted form of its first bytes.
std::string shown(std::string_view name) {
  bool plain = name.size() <= kShownName;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) plain = false;
  }
  if (plain) return std::string(name);
  // The cut at 64 bytes may fall inside a character, so the piece is made valid UTF-8 before it is
  // quoted.
  return platform::debug_quoted(platform::utf8_lossy(name.substr(0, kShownName)));
}

// Bytes that cannot stand in the name of a tag.
bool bad_name_byte(char c) {
  return c == '<' || c == '>' || c == '"' || c == '\'' || c == '=' || c == '&' || c == '/';
}

// Looser than XML's own rule: "1a" passes, as only the bytes that would confuse the splitting of a
// tag are refused.
bool is_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (bad_name_byte(c) || is_xml_space(c)) return false;
  }
  return true;
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_xml_space(text[pos])) ++pos;
  return pos;
}

}  // namespace

// Each round reads one name, "=" and quoted value, then the white space after it. Values keep
// their references undecoded, and a name given twice yields two entries in document order. Offsets
// in the faults count from the start of `raw`, not of the document as the Reader's do.
base::Result<std::vector<Attribute>, Fault> parse_attributes(std::string_view raw) {
  std::vector<Attribute> attributes;
  std::size_t pos = skip_space(raw, 0);
  while (pos < raw.size()) {
    const std::size_t key_begin = pos;
    while (pos < raw.size() && !is_xml_space(raw[pos]) && raw[pos] != '=') ++pos;
    const std::string_view key = raw.substr(key_begin, pos - key_begin);
    // An input such as ="1" gives an empty key, which is_name refuses.
    if (!is_name(key)) return base::fail(Fault{"an attribute without a usable name", key_begin});
    pos = skip_space(raw, pos);
    if (pos >= raw.size() || raw[pos] != '=') {
      return base::fail(Fault{"attribute " + shown(key) + " has no value", key_begin});
    }
    pos = skip_space(raw, pos + 1);
    if (pos >= raw.size() || (raw[pos] != '"' && raw[pos] != '\'')) {
      return base::fail(Fault{"the value of attribute " + shown(key) + " is not quoted", pos});
    }
    const char quote = raw[pos];
    // Only the quote that opened the value closes it, so a="it's" gives the value it's.
    const std::size_t close = raw.find(quote, pos + 1);
    if (close == std::string_view::npos) {
      return base::fail(Fault{"the value of attribute " + shown(key) + " is not closed", pos});
    }
    attributes.push_back(Attribute{key, raw.substr(pos + 1, close - pos - 1)});
    pos = close + 1;
    // a="1"b="2" stops here, at the b; the end of `raw` needs no space after the last value.
    if (pos < raw.size() && !is_xml_space(raw[pos])) {
      return base::fail(Fault{"attributes without white space between them", pos});
    }
    pos = skip_space(raw, pos);
  }
  return attributes;
}

// The mark is stepped over so that it does not come out as text before the first tag. Offsets in
// faults still count it: the first byte after it is byte 3.
Reader::Reader(std::string_view bytes) : in_(bytes) {
  if (in_.substr(0, kByteOrderMark.size()) == kByteOrderMark) pos_ = kByteOrderMark.size();
}

Fault Reader::fault(std::string message, std::size_t offset) const {
  return Fault{std::move(message) + " at byte " + std::to_string(offset), offset};
}

// Each call either consumes at least one byte or gives End, so a caller that loops until End or a
// fault will finish.
base::Result<Event, Fault> Reader::next() {
  if (pos_ >= in_.size()) return Event{EventKind::End, {}, {}};
  if (in_[pos_] == '<') return markup();
  if (in_[pos_] == '&') return reference();
  return text();
}

// Every event's bytes are checked once, when the event is made, so a fault
// after the point where the caller stops is never looked at.
base::Result<Event, Fault> Reader::checked(Event event, std::size_t begin) {
  // The event's bytes are taken to be those from `begin` to pos_, so a caller must move pos_ past
  // the event first. `bad` counts from `begin`, and adding the two gives the offset in the
  // document.
  const std::size_t bad = first_bad_utf8(in_.substr(begin, pos_ - begin));
  if (bad != std::string_view::npos) {
    pos_ = in_.size();
    return base::fail(fault("bytes that are not UTF-8", begin + bad));
  }
  return event;
}

base::Result<Event, Fault> Reader::text() {
  const std::size_t begin = pos_;
  // A reference splits the text around it: "a &amp; b" comes as the text "a ", the reference "amp"
  // and the text " b", which the caller has to join.
  const std::size_t end = in_.find_first_of("<&", pos_);
  pos_ = end == std::string_view::npos ? in_.size() : end;
  return checked(Event{EventKind::Text, in_.substr(begin, pos_ - begin), {}}, begin);
}

base::Result<Event, Fault> Reader::reference() {
  const std::size_t begin = pos_;
  std::size_t end = pos_ + 1;
  // Stopping at white space, quotes and markup keeps a bare "&" from running on to some distant
  // ";": in "Q&A <b>x;" the scan ends at the space.
  while (end < in_.size() && !is_xml_space(in_[end]) && in_[end] != ';' && in_[end] != '<' &&
         in_[end] != '&' && in_[end] != '>' && in_[end] != '"' && in_[end] != '\'') {
    ++end;
  }
  // The last condition refuses "&;", which is closed but names nothing.
  if (end >= in_.size() || in_[end] != ';' || end == begin + 1) {
    pos_ = in_.size();
    return base::fail(fault("an \"&\" that begins no reference closed by \";\"", begin));
  }
  pos_ = end + 1;
  return checked(Event{EventKind::Reference, in_.substr(begin + 1, end - begin - 1), {}}, begin);
}

base::Result<Event, Fault> Reader::markup() {
  if (pos_ + 1 >= in_.size()) {
    const std::size_t begin = pos_;
    pos_ = in_.size();
    return base::fail(fault("markup cut off by the end of input", begin));
  }
  switch (in_[pos_ + 1]) {
    case '/':
      return end_tag();
    case '!':
      return bang();
    case '?':
      return processing_instruction();
    default:
      return tag();
  }
}

base::Result<Event, Fault> Reader::tag() {
  const std::size_t begin = pos_;
  // The end of the tag is the first ">" outside a quoted attribute value.
  char quote = 0;
  std::size_t end = pos_ + 1;
  for (; end < in_.size(); ++end) {
    const char c = in_[end];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  // A quote left open hides every later ">" until a quote of its kind turns up, so a tag with one
  // may end here although a ">" follows.
  if (end >= in_.size()) {
    pos_ = in_.size();
    return base::fail(fault("a tag cut off by the end of input", begin));
  }
  std::string_view inside = in_.substr(begin + 1, end - begin - 1);
  const bool empty = !inside.empty() && inside.back() == '/';
  // The slash has to go before the name is taken: "<br/>" leaves "br/" inside, and is_name would
  // refuse that.
  if (empty) inside.remove_suffix(1);
  std::size_t name_end = 0;
  while (name_end < inside.size() && !is_xml_space(inside[name_end])) ++name_end;
  const std::string_view name = inside.substr(0, name_end);
  pos_ = end + 1;
  if (!is_name(name)) {
    pos_ = in_.size();
    return base::fail(fault("a tag without a usable name", begin));
  }
  // The third part is whatever follows the name, leading white space included, in the form
  // parse_attributes reads.
  Event event{empty ? EventKind::EmptyTag : EventKind::StartTag, name, inside.substr(name_end)};
  auto result = checked(event, begin);
  // Only a tag that passed the check is opened, and an empty one is left out since no closing tag
  // will come to pop it.
  if (result && !empty) open_.push_back(name);
  return result;
}

base::Result<Event, Fault> Reader::end_tag() {
  const std::size_t begin = pos_;
  // A closing tag holds no quoted values, so the first ">" ends it. "</a >" is accepted as its
  // trailing space is trimmed below, but "</ a>" is not a usable name.
  const std::size_t end = in_.find('>', pos_ + 2);
  if (end == std::string_view::npos) {
    pos_ = in_.size();
    return base::fail(fault("a closing tag cut off by the end of input", begin));
  }
  std::string_view name = in_.substr(begin + 2, end - begin - 2);
  while (!name.empty() && is_xml_space(name.back())) name.remove_suffix(1);
  pos_ = end + 1;
  // The bytes are checked before the name is, so a broken character is reported as such and not as
  // a tag that fails to match.
  auto result = checked(Event{EventKind::EndTag, name, {}}, begin);
  if (!result) return result;
  if (!is_name(name)) {
    pos_ = in_.size();
    return base::fail(fault("a closing tag without a usable name", begin));
  }
  if (open_.empty()) {
    pos_ = in_.size();
    return base::fail(fault("closing tag </" + shown(name) + "> with no element open", begin));
  }
  // Elements must close in reverse order: in "<b><i></b>" the innermost open name is "i", so
  // "</b>" is a fault. Names are compared byte for byte, and case counts.
  if (open_.back() != name) {
    const std::string message =
        "closing tag </" + shown(name) + "> does not match <" + shown(open_.back()) + ">";
    pos_ = in_.size();
    return base::fail(fault(message, begin));
  }
  open_.pop_back();
  return result;
}

base::Result<Event, Fault> Reader::bang() {
  const std::size_t begin = pos_;
  const std::string_view rest = in_.substr(begin);
  // `open` is the length of the opening mark, and the search starts behind it so that the mark's
  // own bytes cannot close it: "<!-->" is still an open comment.
  auto delimited = [&](std::size_t open, std::string_view close, EventKind kind,
                       const char* what) -> base::Result<Event, Fault> {
    const std::size_t end = in_.find(close, begin + open);
    if (end == std::string_view::npos) {
      pos_ = in_.size();
      return base::fail(fault(std::string(what) + " cut off by the end of input", begin));
    }
    pos_ = end + close.size();
    return checked(Event{kind, in_.substr(begin + open, end - begin - open), {}}, begin);
  };
  if (rest.starts_with("<!--")) return delimited(4, "-->", EventKind::Comment, "a comment");
  if (rest.starts_with("<![CDATA[")) {
    return delimited(9, "]]>", EventKind::CData, "a CDATA section");
  }
  if (rest.starts_with("<!DOCTYPE")) {
    // Skipped whole: quoted literals and the internal subset in brackets may
    // hold ">", and nothing declared in it is ever used.
    char quote = 0;
    int brackets = 0;
    for (std::size_t end = begin + 9; end < in_.size(); ++end) {
      const char c = in_[end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        // A stray "]" must not take the count below zero, or the ">" that ends the declaration
        // would no longer be seen.
        if (brackets > 0) --brackets;
      } else if (c == '>' && brackets == 0) {
        pos_ = end + 1;
        return checked(Event{EventKind::DocType, in_.substr(begin + 9, end - begin - 9), {}},
                       begin);
      }
    }
    pos_ = in_.size();
    return base::fail(fault("a document type declaration cut off by the end of input", begin));
  }
  pos_ = in_.size();
  return base::fail(fault("\"<!\" that begins no comment, CDATA section or document type", begin));
}

base::Result<Event, Fault> Reader::processing_instruction() {
  const std::size_t begin = pos_;
  // Starting after both bytes of "<?" keeps "<?>" from closing itself with its own question mark.
  const std::size_t end = in_.find("?>", begin + 2);
  if (end == std::string_view::npos) {
    pos_ = in_.size();
    return base::fail(fault("a processing instruction cut off by the end of input", begin));
  }
  const std::string_view inside = in_.substr(begin + 2, end - begin - 2);
  std::size_t target_end = 0;
  while (target_end < inside.size() && !is_xml_space(inside[target_end])) ++target_end;
  // The target runs to the first white space and must match whole: <?xml version="1.0"?> is a
  // declaration, <?xml-stylesheet ...?> an ordinary instruction. The event carries the target
  // along with the rest.
  const bool declaration = inside.substr(0, target_end) == "xml";
  pos_ = end + 2;
  return checked(
      Event{declaration ? EventKind::Declaration : EventKind::ProcessingInstruction, inside, {}},
      begin);
}

}  // namespace news::xml
