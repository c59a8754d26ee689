#pragma once

// A pull reader of XML events over UTF-8 bytes, made for feeds that come
// from outside: it reports each piece of the document as it reaches it and
// reads nothing beyond the event asked for, so a caller that stops early
// never meets a fault further on.
//
// What it checks as it goes: every event's bytes are UTF-8; a closing tag
// names the element that is open; a "&" in text begins a reference closed
// by ";"; markup is not cut off by the end of input. What it leaves to the
// caller: resolving references (they come as events of their own, unresolved,
// so an undefined name such as "nbsp" is the caller's to keep or drop), the
// attributes of a tag (read on demand from its raw text), and whether every
// element was closed at the end. A document type declaration is skipped
// whole; nothing in it is ever expanded.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace news::xml {

enum class EventKind {
  StartTag,               // <a ...>
  EndTag,                 // </a>
  EmptyTag,               // <a .../>, one event of its own
  Text,                   // character data, untrimmed
  CData,                  // the content of <![CDATA[...]]>
  Reference,              // &name; in text: `text` is the name
  Comment,                // <!--...-->: `text` is the content
  ProcessingInstruction,  // <?target ...?>
  Declaration,            // <?xml ...?>
  DocType,                // <!DOCTYPE ...>
  End,                    // the end of input; repeated on every later call
};

struct Event {
  EventKind kind = EventKind::End;
  // The qualified name of a tag, the name of a reference, or the content of
  // text, CDATA, comments and the rest; a view into the input.
  std::string_view text{};
  // The raw attribute text of a start or empty-element tag, after its name.
  std::string_view attributes{};
};

struct Attribute {
  std::string_view key;
  std::string_view value;  // raw, between the quotes, references unresolved
};

struct Fault {
  // A lower-case sentence, e.g. "closing tag </b> does not match <a>".
  std::string message;
  std::size_t offset = 0;  // the byte where the faulty piece begins
};

// The attributes of a tag in order: key = "value" or key = 'value', separated
// by white space. Anything else is a fault.
base::Result<std::vector<Attribute>, Fault> parse_attributes(std::string_view raw);

class Reader {
 public:
  // Skips a leading byte-order mark. `bytes` must outlive the reader and
  // every event it gives.
  explicit Reader(std::string_view bytes);

  base::Result<Event, Fault> next();

  // The elements open now, outermost first.
  std::size_t depth() const { return open_.size(); }

 private:
  base::Result<Event, Fault> markup();
  base::Result<Event, Fault> tag();
  base::Result<Event, Fault> end_tag();
  base::Result<Event, Fault> reference();
  base::Result<Event, Fault> text();
  base::Result<Event, Fault> bang();
  base::Result<Event, Fault> processing_instruction();
  base::Result<Event, Fault> checked(Event event, std::size_t begin);
  Fault fault(std::string message, std::size_t offset) const;

  std::string_view in_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
};

}  // namespace news::xml
