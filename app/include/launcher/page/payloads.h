#pragma once

// The records the page is shown, and their JSON as the page receives it:
// compact, members in a fixed order, every member always present. The same
// writer serves an event and the query that answers for the same record, so
// the page never sees two forms of one thing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/page/view_states.h"

namespace launcher {

// The status line and the big button.
struct View {
  ViewState state = ViewState::Checking;
  std::string text;  // already worded
  ViewButton button = ViewButton::Wait;
  ViewAction action = ViewAction::None;
  bool can_stop = false;
  std::optional<double> progress;  // 0 to 1; none: no bar

  bool operator==(const View&) const = default;
};

struct AccountView {
  AccountState state = AccountState::SignedOut;
  std::string who;
  std::optional<std::string> code;  // the pairing code while one waits
  std::string message;

  bool operator==(const AccountView&) const = default;
};

struct WorldView {
  std::string text;
  bool quiet = false;

  bool operator==(const WorldView&) const = default;
};

struct UpdateView {
  UpdateState state = UpdateState::None;
  std::string text;
  std::string notes;
  bool can_install = false;
  bool can_schedule = false;
  std::string message;
  std::optional<double> progress;

  bool operator==(const UpdateView&) const = default;
};

// A news item as the page sees it: the link itself stays in the core.
struct NewsItem {
  std::string title;
  std::string date;
  std::string summary;
  bool opens = false;

  bool operator==(const NewsItem&) const = default;
};

// The news list, and in its place while it is empty the worded line that
// says why: nothing read from the feed yet, or a feed with no items.
struct NewsView {
  std::vector<NewsItem> items;
  std::string text;  // empty while items show

  bool operator==(const NewsView&) const = default;
};

struct PrereqItem {
  Prerequisite id = Prerequisite::WebView2;
  std::string name;
  std::string status;
  bool present = false;

  bool operator==(const PrereqItem&) const = default;
};

struct ComputerView {
  std::vector<PrereqItem> items;
  std::optional<std::string> notice;
  std::optional<Prerequisite> notice_id;  // the item the notice is about

  bool operator==(const ComputerView&) const = default;
};

struct CrashView {
  CrashState state = CrashState::None;
  std::string text;

  bool operator==(const CrashView&) const = default;
};

// One download cap the settings screen offers.
struct Choice {
  std::uint64_t value = 0;
  std::string label;

  bool operator==(const Choice&) const = default;
};

std::string view_json(const View& view);
std::string account_json(const AccountView& account);
std::string world_json(const WorldView& world);
std::string update_json(const UpdateView& update);
std::string news_json(const NewsView& news);
std::string computer_json(const ComputerView& computer);
std::string crash_json(const CrashView& crash);
std::string choices_json(const std::vector<Choice>& choices);

}  // namespace launcher
