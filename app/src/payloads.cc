/*
 * Writes the page's view structs as JSON text. Each writer function uses a fresh json::Writer,
 * puts a key before each value in an object, closes what it opened and takes the finished string,
 * so calls share no state. Enum values go through page_name, which makes those names part of the
 * contract with the page. Optional members keep their key and become null when empty, so the page
 * can rely on the same set of keys in every answer.
 */
#include "launcher/payloads.h"

#include "json/writer.h"
#include "wording/wording.h"

namespace launcher {
namespace {

// An empty value and one that is not finite both end up as null, so the page cannot tell them
// apart.
void optional_number(json::Writer& w, const std::optional<double>& value) {
  if (value) {
    w.number(*value);  // not finite: null
  } else {
    w.null();
  }
}

}  // namespace

// A download at 50 of 200 bytes arrives here with can_stop true and progress 0.25; a view without
// a measured share gets progress null.
std::string view_json(const View& view) {
  json::Writer w;
  w.begin_object();
  w.key("state");
  w.string(page_name(view.state));
  w.key("text");
  w.string(view.text);
  w.key("button");
  w.string(page_name(view.button));
  w.key("action");
  w.string(page_name(view.action));
  w.key("can_stop");
  w.boolean(view.can_stop);
  w.key("progress");
  optional_number(w, view.progress);
  w.end_object();
  return w.take();
}

std::string account_json(const AccountView& account) {
  json::Writer w;
  w.begin_object();
  w.key("state");
  w.string(page_name(account.state));
  w.key("who");
  w.string(account.who);
  // No code is null, not an empty string, whereas who and message are plain strings that may be
  // empty.
  w.key("code");
  w.string_or_null(account.code);
  w.key("message");
  w.string(account.message);
  w.end_object();
  return w.take();
}

std::string world_json(const WorldView& world) {
  json::Writer w;
  w.begin_object();
  w.key("text");
  w.string(world.text);
  w.key("quiet");
  w.boolean(world.quiet);
  w.end_object();
  return w.take();
}

// settings_command embeds this text unquoted in its own answer, so it must remain one complete
// JSON value; the same holds for computer_json and choices_json.
std::string update_json(const UpdateView& update) {
  json::Writer w;
  w.begin_object();
  w.key("state");
  w.string(page_name(update.state));
  w.key("text");
  w.string(update.text);
  w.key("notes");
  w.string(update.notes);
  w.key("can_install");
  w.boolean(update.can_install);
  w.key("can_schedule");
  w.boolean(update.can_schedule);
  w.key("message");
  w.string(update.message);
  w.key("progress");
  optional_number(w, update.progress);
  w.end_object();
  return w.take();
}

// An empty list still gives an object with an empty items array, so the page can loop over it
// without a special case.
std::string news_json(const std::vector<NewsItem>& items) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const NewsItem& item : items) {
    w.begin_object();
    w.key("title");
    w.string(item.title);
    w.key("date");
    w.string(item.date);
    w.key("summary");
    w.string(item.summary);
    w.key("opens");
    w.boolean(item.opens);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::string computer_json(const ComputerView& computer) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const PrereqItem& item : computer.items) {
    w.begin_object();
    w.key("id");
    w.string(page_name(item.id));
    w.key("name");
    w.string(item.name);
    w.key("status");
    w.string(item.status);
    w.key("present");
    w.boolean(item.present);
    w.end_object();
  }
  w.end_array();
  w.key("notice");
  w.string_or_null(computer.notice);
  // Notice and notice_id are tested separately, so one can be null while the other is set.
  w.key("notice_id");
  if (computer.notice_id) {
    w.string(page_name(*computer.notice_id));
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}

std::string crash_json(const CrashView& crash) {
  json::Writer w;
  w.begin_object();
  w.key("state");
  w.string(page_name(crash.state));
  w.key("text");
  w.string(crash.text);
  w.end_object();
  return w.take();
}

// The outermost value is an array, unlike the objects written above, because settings_command
// places it under a key of its own.
std::string choices_json(const std::vector<Choice>& choices) {
  json::Writer w;
  w.begin_array();
  for (const Choice& choice : choices) {
    w.begin_object();
    w.key("value");
    // Sent as a number, like bandwidth_limit in the settings answer, so the page can match the
    // current limit to its choice by value.
    w.unsigned_integer(choice.value);
    w.key("label");
    w.string(choice.label);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

View checking_view() {
  return View{ViewState::Checking,
              wording::text("state_checking"),
              ViewButton::Wait,
              ViewAction::None,
              false,
              std::nullopt};
}

View stoppable_checking_view() {
  View view = checking_view();
  view.can_stop = true;
  return view;
}

View signed_out_view() {
  return View{ViewState::SignedOut,
              wording::text("state_signed_out"),
              ViewButton::SignIn,
              ViewAction::SignIn,
              false,
              std::nullopt};
}

}  // namespace launcher
