// Time from process start to the first view drawn by the launcher page, in
// the shell (qn-shellhost --first-paint) beside a bare WebKitGTK window
// showing the same page files with the same answers built into a stub.
//
//   bench_first_paint [runs]        prints the medians and their ratio
//   bench_first_paint --bare        one bare run (used by the above)
//
// Needs a display; headless:
//   DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1600x1000x24" bench_first_paint

#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "embedded/first_paint_probe_js.h"
#include "embedded/launcher_page.h"
#include "fixed_payloads.h"
#include "monotonic_clock.h"
#include "shell/asset_server.h"

#pragma GCC diagnostic ignored "-Wold-style-cast"

// Passed to posix_spawn so that each child inherits this process's environment, including the
// DISPLAY it needs to open a window.
extern char** environ;

namespace {

// --- the bare window --------------------------------------------------------

void serve_bare(WebKitURISchemeRequest* request, gpointer) {
  // Built on the first request and reused for all later files of the page, so only that request
  // pays for it.
  static const shell::EmbeddedAssets page = embedded::launcher_page();
  auto served = shell::serve_asset(page, "", webkit_uri_scheme_request_get_path(request));
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the data, so the stream stays readable after `served` is destroyed at the
  // end of this function.
  GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(served->bytes.size()),
                                   served->mime_type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Builds a script that stands in for the shell's page interface. Each fixed payload is JSON and is
// pasted in unquoted as a JavaScript value, so invoke() can answer from a plain object lookup. The
// optional is dereferenced directly, so a name may be listed here only if fixed_payload() answers
// it.
std::string stub_interface() {
  std::string table = "{";
  for (const char* name :
       {"wording", "view", "account", "world", "update", "news", "computer", "crash", "settings"}) {
    table += std::string("\"") + name + "\":" + std::string(*shellhost::fixed_payload(name)) + ",";
  }
  // Turns the trailing comma into the closing brace: `{"view":1,` becomes `{"view":1}`. This
  // relies on the list of names not being empty.
  table.back() = '}';
  // A command outside the table resolves to null instead of rejecting, and listen() resolves to an
  // unsubscribe function that does nothing, so no event reaches the page.
  return "(() => { const answers = " + table +
         ";\n"
         "Object.defineProperty(window, 'quennith', {value: {core: {invoke: (c) => "
         "Promise.resolve(answers[c] === undefined ? null : answers[c])}, event: {listen: () => "
         "Promise.resolve(() => {})}}});\n"
         "Object.defineProperty(window, 'quennithStub', {value: true}); })();";
}

// A successful run ends inside the "painted" handler through _exit(0). The return value 1 is
// reached only if the main loop ends without that message.
int run_bare() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bare", serve_bare, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive without a receiver.
  g_signal_connect(content, "script-message-received::painted",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) {
                     std::printf("painted %llu\n", static_cast<unsigned long long>(monotonic_ns()));
                     // _exit skips the flushing of stdio buffers, and output to a pipe is
                     // buffered, so without this the parent would read nothing.
                     std::fflush(stdout);
                     _exit(0);
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  // The stub goes in first, and both run at document start, so window.quennith exists before the
  // page's own scripts look for it.
  for (const std::string& source :
       {stub_interface(), std::string(embedded::first_paint_probe_js())}) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // Both properties can be set only at construction, hence g_object_new with the two of them
  // together.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://main/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 1;
}

// --- the measuring parent ---------------------------------------------------

// Milliseconds from spawning `argv` to its "painted" line, or -1.
double time_to_paint(std::vector<std::string> args) {
  // The pointers refer to the strings in `args`, which is this function's own copy and outlives
  // the spawn. The list must end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe; it has no use for the read end.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Taken before the spawn, so process creation and library loading count towards the result.
  const std::uint64_t start = monotonic_ns();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent kept its write end open, read() would never report end of file, and a child
  // that died silently would hang the loop below.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  int status = 0;
  // Reaps the child and waits until it is gone, so the next run does not compete with it. The exit
  // status is not used: the printed line decides.
  waitpid(pid, &status, 0);
  unsigned long long painted = 0;
  if (std::sscanf(line.c_str(), "painted %llu", &painted) != 1) return -1;
  // Both times are from the same machine-wide clock; a difference of 250000000 ns gives 250.0.
  return static_cast<double>(painted - start) / 1e6;
}

// Sorts its own copy. An even count takes the upper of the two middle values: with four values,
// index 2, the third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return run_bare();
  // atoi gives 0 for text that is not a number, which max raises to one run; without an argument
  // there are 7.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<double> shell_ms, bare_ms;
  for (int i = 0; i < runs; ++i) {
    // Shell and bare runs alternate, so a slow change in machine load affects both medians alike.
    shell_ms.push_back(time_to_paint({QN_SHELLHOST, "--first-paint"}));
    // posix_spawn does no PATH search, so argv[0] has to be usable as a path.
    bare_ms.push_back(time_to_paint({argv[0], "--bare"}));
    // One failed run ends the benchmark, since a -1 among the values would shift the median.
    if (shell_ms.back() < 0 || bare_ms.back() < 0) {
      std::fprintf(stderr, "bench_first_paint: a run did not report its first paint\n");
      return 1;
    }
  }
  const double shell = median(shell_ms), bare = median(bare_ms);
  std::printf("first paint, median of %d runs: shell %.1f ms, bare WebKitGTK %.1f ms, ratio %.2f\n",
              runs, shell, bare, shell / bare);
  return 0;
}
