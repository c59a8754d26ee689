/*
 * Reads a feed in one pass and collects finished items until there are enough or the input ends. A
 * loop pulls events from the XML reader and keeps a stack of open element names, which tells the
 * helpers where a piece of text or a link belongs. Opening an item element starts a pending item,
 * text and links fill its raw fields, and its end tag cleans them into the item returned. A reader
 * fault met before the loop stops discards the whole result, including items already collected.
 */
#include "news/feed.h"

#include "news/clean.h"
#include "news/date.h"
#include "news/link.h"
#include "platform/text.h"

namespace news {
namespace {

bool is_item(std::string_view name) {
  return name == "item" || name == "entry";
}

bool only_white_space(std::string_view text) {
  return platform::trim_white_space(text).empty() && platform::is_valid_utf8(text);
}

// References that the XML itself defines, and character references, are
// text; every other name is dropped where it stands in the XML.
bool is_xml_reference(std::string_view name) {
  return name.starts_with('#') || name == "lt" || name == "gt" || name == "amp" || name == "quot" ||
         name == "apos";
}

std::optional<Item> finished(const PendingItem& pending) {
  std::string title = clean_text(pending.title, kTitleLimit);
  // The test is on the cleaned title, so one that holds only markup, such as "<b></b>", drops the
  // item too.
  if (title.empty()) return std::nullopt;
  const std::string& summary_source =
      only_white_space(pending.summary) ? pending.content : pending.summary;
  // An href taken from a link tag wins over text inside a link element.
  const std::string& link_source = pending.href ? *pending.href : pending.link;
  return Item{std::move(title), render_date(pending.date),
              clean_text(summary_source, kSummaryLimit),
              check_link(clean_text(link_source, kLinkLimit))};
}

class Reading {
 public:
  explicit Reading(std::string_view bytes) : reader_(bytes) {}

  base::Result<std::vector<Item>, NewsError> run() {
    for (;;) {
      auto event = reader_.next();
      if (!event) return base::fail(NewsError::not_a_feed(event.error().message));
      switch (event->kind) {
        case xml::EventKind::StartTag:
          TRY_VOID(start(*event));
          break;
        case xml::EventKind::EmptyTag:
          // An empty tag never joins the stack, yet it is held to the same depth as a start tag.
          if (stack_.size() >= kOpenElements) return too_deep();
          if (local_name(event->text) == "link") atom_link(*event, pending_, stack_);
          break;
        case xml::EventKind::Text:
        case xml::EventKind::CData:
          // One field can arrive in several events: "Q&amp;A" comes as "Q", the reference "amp"
          // and "A", and appending each in turn gives "Q&A".
          field_of(pending_, stack_, event->text);
          break;
        case xml::EventKind::Reference:
          if (is_xml_reference(event->text)) {
            if (auto decoded = decode_entities(event->text)) field_of(pending_, stack_, *decoded);
          }
          break;
        case xml::EventKind::EndTag:
          // Stopping here leaves the rest of the input unread, so a fault further on does not
          // spoil the items already found.
          if (end()) return std::move(items_);
          break;
        case xml::EventKind::Comment:
        case xml::EventKind::ProcessingInstruction:
        case xml::EventKind::Declaration:
        case xml::EventKind::DocType:
          break;
        case xml::EventKind::End:
          // Only a start tag sets root_seen_, so input without one ends here. A feed that has a
          // root but no items gives an empty list instead.
          if (!root_seen_) return base::fail(NewsError::not_a_feed("empty"));
          return std::move(items_);
      }
    }
  }

 private:
  static base::Unexpected<NewsError> too_deep() {
    return base::fail(NewsError::not_a_feed("nested too deep"));
  }

  base::Result<void, NewsError> start(const xml::Event& tag) {
    // Tested before the push, so the stack holds at most kOpenElements names.
    if (stack_.size() >= kOpenElements) return too_deep();
    std::string name = local_name(tag.text);
    if (!root_seen_) {
      // Only the first start tag is tested, by its local name: "rdf:RDF" passes as "rdf".
      if (name != "rss" && name != "rdf" && name != "feed") {
        return base::fail(NewsError::not_a_feed("<" + name + "> is not a feed"));
      }
      root_seen_ = true;
    }
    if (is_item(name) && !pending_) pending_.emplace();
    // Must run before the push: atom_link expects the top of the stack to be the parent of the
    // link, not the link itself.
    if (name == "link") atom_link(tag, pending_, stack_);
    stack_.push_back(std::move(name));
    return {};
  }

  // True when the reading is done.
  bool end() {
    if (stack_.empty()) return false;
    const std::string name = std::move(stack_.back());
    stack_.pop_back();
    if (!is_item(name) || !pending_) return false;
    std::optional<Item> item = finished(*pending_);
    pending_.reset();
    // Items dropped for want of a title count as well, so a feed full of them still ends at
    // kItemsFinished.
    ++finished_;
    if (item) items_.push_back(std::move(*item));
    return items_.size() >= kItemsReturned || finished_ >= kItemsFinished;
  }

  xml::Reader reader_;
  // Follows the reader's own list of open elements, but owns its names, since they are lowered
  // copies rather than views.
  ElementStack stack_;
  bool root_seen_ = false;
  std::optional<PendingItem> pending_;
  std::vector<Item> items_;
  std::size_t finished_ = 0;
};

}  // namespace

std::string local_name(std::string_view qualified) {
  const std::size_t colon = qualified.find(':');
  // Only the first prefix goes: "content:encoded" becomes "encoded", and "a:b:c" becomes "b:c".
  if (colon != std::string_view::npos) qualified.remove_prefix(colon + 1);
  return platform::ascii_lower(qualified);
}

void field_of(std::optional<PendingItem>& pending, const ElementStack& stack,
              std::string_view text) {
  // The parent must be the item itself, so a title inside a source element within an entry is
  // ignored.
  if (!pending || stack.size() < 2 || !is_item(stack[stack.size() - 2])) return;
  const std::string& current = stack.back();
  std::string* field = nullptr;
  if (current == "title") {
    field = &pending->title;
  } else if (current == "link") {
    field = &pending->link;
  } else if (current == "pubdate" || current == "published" || current == "date") {
    field = &pending->date;
  } else if (current == "updated") {
    if (pending->date.empty()) field = &pending->date;
  } else if (current == "description" || current == "summary") {
    field = &pending->summary;
  } else if (current == "content" || current == "encoded") {
    field = &pending->content;
  }
  // The size is tested before appending, so the last piece may carry a field past kFieldBytes.
  if (field != nullptr && field->size() < kFieldBytes) field->append(text);
}

void atom_link(const xml::Event& tag, std::optional<PendingItem>& pending,
               const ElementStack& stack) {
  if (!pending || stack.empty() || !is_item(stack.back())) return;
  const std::optional<std::string> rel = attribute_value(tag, "rel");
  if (rel && !rel->empty() && *rel != "alternate") return;
  // A link without an href leaves this unset, so a later link can still supply one.
  if (!pending->href) pending->href = attribute_value(tag, "href");
}

std::optional<std::string> attribute_value(const xml::Event& tag, std::string_view name) {
  auto attributes = xml::parse_attributes(tag.attributes);
  // One malformed attribute makes the whole tag read as having none, even for a name written
  // before the fault.
  if (!attributes) return std::nullopt;
  for (const xml::Attribute& attribute : *attributes) {
    if (attribute.key == name) return decode_entity_matches(attribute.value);
  }
  return std::nullopt;
}

base::Result<std::vector<Item>, NewsError> parse_feed(std::string_view bytes) {
  return Reading(bytes).run();
}

}  // namespace news
