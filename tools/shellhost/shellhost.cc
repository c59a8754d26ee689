// qn-shellhost: the shell on an embedded page with a toy command set, for
// the window tests and the first-paint benchmark.
//
//   qn-shellhost [--page launcher|test] [--automation] [--first-paint]
//
// Commands: echo (replies its arguments), later {ms} (replies from a worker
// thread), emit_from_worker {event, count, raw?} (events from a worker
// thread), emit_in_order {events: [[name, raw], ...]} (each event in turn
// from one worker thread), fail, bad_reply, no_reply, quit {code}, painted
// (first-paint probe), and the launcher page's commands with fixed replies.
// For the page's tests: reply_with {command, json} or {command, error}
// replaces a command's reply until forget_replies, and calls hands over (and
// forgets) the page's commands received so far with their arguments.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "embedded/first_paint_probe_js.h"
#include "embedded/launcher_page.h"
#include "embedded/test_page.h"
#include "fixed_payloads.h"
#include "monotonic_clock.h"
#include "shell/app.h"
#include "shell/stop_signals.h"

namespace {

using nlohmann::json;

struct Options {
  std::string page = "launcher";
  bool automation = false;
  bool first_paint = false;
};

// A reply a test put in place of a command's own.
struct Reply {
  bool failed = false;
  std::string text;  // the JSON value, or the error text
};

// What the page's tests set and read; touched only on the main thread,
// where every command arrives.
struct PageScript {
  std::map<std::string, Reply, std::less<>> replies;
  json calls = json::array();
};

void handle_command(PageScript& script, std::string_view name, std::string_view args_json,
                    shell::Responder responder) {
  const shell::AppHandle app = responder.app();
  json args = json::parse(args_json, nullptr, false);
  if (args.is_discarded()) args = json::object();
  if (name == "echo") return responder.ok(std::string(args_json));
  if (name == "fail") return responder.error("it failed");
  if (name == "bad_reply") return responder.ok("{not json");
  if (name == "no_reply") return;
  if (name == "later") {
    int ms = args.value("ms", 100);
    std::thread([ms, r = std::move(responder)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      r.ok("\"later\"");
    }).detach();
    return;
  }
  if (name == "emit_from_worker") {
    std::string event = args.value("event", "tick");
    int count = args.value("count", 1);
    // raw: the payload's JSON text exactly as the test wrote it.
    std::string raw = args.value("raw", "");
    std::thread([app, event, count, raw] {
      for (int i = 0; i < count; ++i) {
        (void)app.emit(event, raw.empty() ? json{{"n", i}}.dump() : raw);
      }
    }).detach();
    return responder.ok("null");
  }
  if (name == "emit_in_order") {
    std::vector<std::pair<std::string, std::string>> events;
    for (const json& e : args.value("events", json::array())) {
      if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string()) {
        events.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
      }
    }
    std::thread([app, events = std::move(events)] {
      for (const auto& [event, raw] : events) (void)app.emit(event, raw);
    }).detach();
    return responder.ok("null");
  }
  if (name == "reply_with") {
    Reply reply;
    if (args.contains("error")) {
      reply = Reply{true, args.value("error", "")};
    } else {
      reply = Reply{false, args.value("json", "null")};
    }
    script.replies[args.value("command", "")] = std::move(reply);
    return responder.ok("null");
  }
  if (name == "forget_replies") {
    script.replies.clear();
    return responder.ok("null");
  }
  if (name == "calls") {
    json calls = std::exchange(script.calls, json::array());
    return responder.ok(calls.dump());
  }
  if (name == "quit") {
    (void)app.exit(args.value("code", 0));
    return responder.ok("null");
  }
  if (name == "painted") {
    std::printf("painted %llu\n", static_cast<unsigned long long>(monotonic_ns()));
    std::fflush(stdout);
    (void)app.exit(0);
    return responder.ok("null");
  }
  auto payload = shellhost::fixed_payload(name);
  if (!payload) return responder.not_found();
  script.calls.push_back({{"cmd", std::string(name)}, {"args", args}});
  if (auto replaced = script.replies.find(name); replaced != script.replies.end()) {
    if (replaced->second.failed) return responder.error(replaced->second.text);
    return responder.ok(replaced->second.text);
  }
  responder.ok(std::move(*payload));
}

}  // namespace

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape): a throw aborts the tool
  // As the launcher does: a stop signal while the host starts closes it.
  shell::keep_stop_signals();
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--first-paint") {
      options.first_paint = true;
    } else if (arg == "--page" && i + 1 < argc) {
      options.page = argv[++i];
    } else {
      std::fprintf(stderr, "qn-shellhost: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }

  shell::ShellContext context = shell::build_app_context(
      options.page == "test" ? embedded::test_page() : embedded::launcher_page());
  context.allow_automation = options.automation;
  if (options.first_paint) {
    context.page_interface_scripts.emplace_back(embedded::first_paint_probe_js());
  }

  auto script = std::make_shared<PageScript>();
  auto app = shell::App::create(
      std::move(context),
      [script](std::string_view name, std::string_view args_json, shell::Responder responder) {
        handle_command(*script, name, args_json, std::move(responder));
      });
  if (!app) {
    std::fprintf(stderr, "the launcher window could not be opened: %s\n", app.error().c_str());
    return 101;
  }
  int code = (*app)->run();
  // Worker threads may still run: end at once rather than destroy under them.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
