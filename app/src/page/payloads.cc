/*
 * Defines the JSON form of what the page receives. Each json_record overload lists the members of
 * one type, the enum codec turns fixed values into their page names, and the small functions at
 * the end write whole payloads. Commands and events use the same functions, so a reply to a query
 * and a pushed event have the same shape.
 */
#include "launcher/page/payloads.h"

#include <type_traits>

#include "json/codec.h"
#include "json/record.h"

// The fixed texts travel as their page names; reading one back takes the
// first value whose name matches.
namespace json {

// Covers just the enums listed here. Another enum that should travel by name needs a page_name
// overload and a line in this condition.
template <typename E>
struct Codec<
    E, std::enable_if_t<
           std::is_same_v<E, launcher::ViewState> || std::is_same_v<E, launcher::ViewButton> ||
           std::is_same_v<E, launcher::ViewAction> || std::is_same_v<E, launcher::AccountState> ||
           std::is_same_v<E, launcher::UpdateState> || std::is_same_v<E, launcher::CrashState> ||
           std::is_same_v<E, launcher::Prerequisite>>> {
  static bool read(Reader& r, E& out) {
    std::string text;
    if (!r.read_string(text)) return false;
    // The enums count from 0 without gaps; past the last value page_name
    // falls back to a name an earlier value already has.
    for (int i = 0; i < 256; ++i) {
      const auto value = static_cast<E>(i);
      const std::string_view name = launcher::page_name(value);
      // The empty check matters for Prerequisite, whose page_name gives "" for numbers past its
      // last value: without it, an empty text would be read as a value the enum does not have. For
      // the other enums the real value comes first: "error" matches ViewState::Error before any
      // number beyond the enum.
      if (!name.empty() && name == text) {
        out = value;
        return true;
      }
    }
    // Reached for a text that matches no name; out is left as it was.
    return r.invalid_value(text, "a name the page knows");
  }
  // Reading undoes this only while no two values of one enum share a name. If they did, the lower
  // number would come back for both.
  static void write(Writer& w, E value) { w.string(launcher::page_name(value)); }
};

}  // namespace json

namespace launcher {

// Each record once, its members in the order the page reads them.

const json::Record<View>& json_record(json::For<View>) {
  // The function's parameter is unnamed because only its type matters: it picks the overload. The
  // record is built on the first call and then shared; C++ makes that first build happen once even
  // if two threads arrive together. The quoted names are the page's contract, so renaming a C++
  // member leaves the JSON unchanged as long as its string stays.
  static const auto record = json::Record<View>("View")
                                 .field("state", &View::state)
                                 .field("text", &View::text)
                                 .field("button", &View::button)
                                 .field("action", &View::action)
                                 .field("can_stop", &View::can_stop)
                                 .field("progress", &View::progress);
  return record;
}

const json::Record<AccountView>& json_record(json::For<AccountView>) {
  // The state goes out through the enum codec, as a name such as "signing_in" and not as a number.
  static const auto record = json::Record<AccountView>("AccountView")
                                 .field("state", &AccountView::state)
                                 .field("who", &AccountView::who)
                                 .field("code", &AccountView::code)
                                 .field("message", &AccountView::message);
  return record;
}

const json::Record<WorldView>& json_record(json::For<WorldView>) {
  static const auto record = json::Record<WorldView>("WorldView")
                                 .field("text", &WorldView::text)
                                 .field("quiet", &WorldView::quiet);
  return record;
}

const json::Record<UpdateView>& json_record(json::For<UpdateView>) {
  // Used both for the update command's reply and inside the settings reply's data, which carries
  // the same UpdateView type.
  static const auto record = json::Record<UpdateView>("UpdateView")
                                 .field("state", &UpdateView::state)
                                 .field("text", &UpdateView::text)
                                 .field("notes", &UpdateView::notes)
                                 .field("can_install", &UpdateView::can_install)
                                 .field("can_schedule", &UpdateView::can_schedule)
                                 .field("message", &UpdateView::message)
                                 .field("progress", &UpdateView::progress);
  return record;
}

const json::Record<NewsItem>& json_record(json::For<NewsItem>) {
  // opens is a yes or no taken from whether the entry has a link; the link itself is not part of
  // the record.
  static const auto record = json::Record<NewsItem>("NewsItem")
                                 .field("title", &NewsItem::title)
                                 .field("date", &NewsItem::date)
                                 .field("summary", &NewsItem::summary)
                                 .field("opens", &NewsItem::opens);
  return record;
}

const json::Record<NewsView>& json_record(json::For<NewsView>) {
  // As view_of fills it, text is empty whenever items has entries, so the page has either a list
  // or a sentence to show.
  static const auto record = json::Record<NewsView>("NewsView")
                                 .field("items", &NewsView::items)
                                 .field("text", &NewsView::text);
  return record;
}

const json::Record<PrereqItem>& json_record(json::For<PrereqItem>) {
  static const auto record = json::Record<PrereqItem>("PrereqItem")
                                 .field("id", &PrereqItem::id)
                                 .field("name", &PrereqItem::name)
                                 .field("status", &PrereqItem::status)
                                 .field("present", &PrereqItem::present);
  return record;
}

const json::Record<ComputerView>& json_record(json::For<ComputerView>) {
  // Filled by check_prerequisites when the page asks, not kept in Shared between queries.
  static const auto record = json::Record<ComputerView>("ComputerView")
                                 .field("items", &ComputerView::items)
                                 .field("notice", &ComputerView::notice)
                                 .field("notice_id", &ComputerView::notice_id);
  return record;
}

const json::Record<CrashView>& json_record(json::For<CrashView>) {
  static const auto record = json::Record<CrashView>("CrashView")
                                 .field("state", &CrashView::state)
                                 .field("text", &CrashView::text);
  return record;
}

const json::Record<Choice>& json_record(json::For<Choice>) {
  // value is the number behind a choice and label its ready wording, so the page needs no
  // formatting of its own.
  static const auto record =
      json::Record<Choice>("Choice").field("value", &Choice::value).field("label", &Choice::label);
  return record;
}

// Serves view_command as well as the "view" events from events.cc.
std::string view_json(const View& view) {
  return json::write(view);
}
std::string account_json(const AccountView& account) {
  return json::write(account);
}
std::string world_json(const WorldView& world) {
  return json::write(world);
}
std::string update_json(const UpdateView& update) {
  return json::write(update);
}
// Takes the finished NewsView, so the choice of the empty-list text has to be made before this
// call.
std::string news_json(const NewsView& news) {
  return json::write(news);
}
std::string computer_json(const ComputerView& computer) {
  return json::write(computer);
}
std::string crash_json(const CrashView& crash) {
  return json::write(crash);
}
std::string choices_json(const std::vector<Choice>& choices) {
  return json::write(choices);
}

}  // namespace launcher
