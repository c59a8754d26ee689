// Any bytes through the XML reader and the feed reader: nothing may crash,
// hang or read past the input; every event lies inside the input; an end
// tag always closes the element last opened; whatever the feed reader
// returns keeps its limits.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "news/clean.h"
#include "news/feed.h"
#include "news/link.h"
#include "news/xml_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

void events(std::string_view text) {
  news::xml::Reader reader(text);
  std::vector<std::string_view> open;
  for (;;) {
    auto event = reader.next();
    if (!event) return;
    check(inside(event->text, text) && inside(event->attributes, text));
    switch (event->kind) {
      case news::xml::EventKind::StartTag:
        open.push_back(event->text);
        break;
      case news::xml::EventKind::EndTag:
        check(!open.empty() && open.back() == event->text);
        open.pop_back();
        break;
      case news::xml::EventKind::EmptyTag:
        (void)news::xml::parse_attributes(event->attributes);
        break;
      case news::xml::EventKind::End:
        check(reader.depth() == open.size());
        check(reader.next().has_value());
        return;
      default:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  events(text);
  auto items = news::parse_feed(text);
  if (items) {
    check(items->size() <= news::kItemsReturned);
    for (const news::Item& item : *items) {
      check(!item.title.empty() && characters(item.title) <= news::kTitleLimit);
      check(characters(item.summary) <= news::kSummaryLimit);
      if (item.link) check(news::check_link(*item.link) == item.link);
    }
  }
  const std::string cleaned = news::clean_text(text, 40);
  check(characters(cleaned) <= 40 && cleaned.find('\n') == std::string::npos);
  return 0;
}
