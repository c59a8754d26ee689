// qn-shellhost: the shell on an embedded page with a toy command set, for
// the window tests and the first-paint benchmark.
//
//   qn-shellhost [--page launcher|test] [--automation] [--first-paint]
//
// Commands: echo (replies its arguments), later {ms} (replies from a worker
// thread), emit_from_worker {event, count, raw?} (events from a worker
// thread), fail, bad_reply, no_reply, quit {code}, painted (first-paint probe), and
// the launcher page's queries with fixed payloads.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "embedded/first_paint_probe_js.h"
#include "embedded/launcher_page.h"
#include "embedded/test_page.h"
#include "fixed_payloads.h"
#include "monotonic_clock.h"
#include "shell/app.h"

namespace {

using nlohmann::json;

struct Options {
  std::string page = "launcher";
  bool automation = false;
  bool first_paint = false;
};

void handle_command(std::string_view name, std::string_view args_json, shell::Responder responder) {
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
  if (auto payload = shellhost::fixed_payload(name)) return responder.ok(std::string(*payload));
  responder.not_found();
}

}  // namespace

int main(int argc, char** argv) {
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

  auto app = shell::App::create(std::move(context), handle_command);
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
