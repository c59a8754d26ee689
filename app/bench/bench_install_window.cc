// The launcher's install job as a player starts it: the real program in its
// real window under a private X server, driven through WebKitWebDriver,
// signed in to the local world's gateway, the big button pressed on the
// page, against the install engine doing on its own what the launcher's
// install worker does for the job, from the same download server, in
// paired rounds A B A B: the engine alone checks the channel, then applies
// what the check kept (the manifest and what the current build lends), and
// only that apply is timed. The engine alone runs in a process of its own,
// this program started again, as the launcher's job does: run in the
// server's process, the two sides' threads
// would trade places without switching address spaces, which on a virtual
// machine makes the anchor some 15 % faster than a client in another
// process can be. Both clients, the engine alone and the launcher's install
// worker, run in sessions of their own, and so do the launcher and the X
// server (as on a desktop): the scheduler weighs each session as one
// program, and the download server in this process stands for one far
// away. The launcher must trust the world's key and let WebDriver
// in, so this needs a build made for it:
//
//   cmake --preset bench -B build/bench-window -DQN_AUTOMATION=ON
//     '-DQN_TRUSTED_PUBLIC_KEY=untrusted comment: minisign public key 31444C524F574E51\n...\n'
//
// (one line; the key text of tools/world/demo-key.pub). While the job runs, the
// window's shell measures the longest interval between two turns of its
// main loop. Beside that, the launcher's own process (the window's UI process,
// which holds the core and the job) is read at rest before the press and
// again once the job has ended: the servers live in this process, so the
// figure is the launcher's alone.
//
//   bench_install_window [MiB of the build, default 1024] [rounds, default 5]
//                        [busy processes beside the run, default 0]
//                        [programs | one-program, default programs]
//   bench_install_window update [rounds, default 5] [busy processes, default 0]
//                        [programs | one-program, default programs]
//
// The second form is the update of one file in a build of 100,000 files
// (in 100 folders two deep) that both installs already hold as an apply
// leaves it; each round publishes the next build, in which that file
// changed again, and the engine alone and the launcher each update their
// own install to it. Beside the times, the install worker's peak resident
// memory (read from its process every few milliseconds while it runs, from
// its rest when it was started ahead of the press) against the engine
// alone's (its peak above the rest of its fresh process).
//
// The busy processes load the machine as other programs would: each spins
// on a core in a session of its own, so the scheduler weighs it against the
// launcher as it weighs another program. With "one-program" they share one
// session, as the jobs of a build started from one terminal do, and the
// scheduler weighs them together as one program.

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/check.h"
#include "engine/current_executable.h"
#include "engine/layout.h"
#include "engine/state_files.h"
#include "install_site.h"
#include "manifest/builtin_key.h"
#include "platform/heap.h"
#include "platform/process.h"
#include "private_desktop.h"
#include "webdriver.h"
#include "wording/wording.h"
#include "world/demo_key.h"
#include "world/publish.h"
#include "world/world.h"

namespace {

using namespace engine::bench;
using webdriver::json;

constexpr int kFiles = 64;
constexpr const char* kChannel = "pre-alpha";
// Above the world's own build of the channel.
constexpr std::uint64_t kBuild = 900;
// How long the launcher is left alone before its memory is read.
constexpr std::chrono::milliseconds kSettle{3000};
// The first argument that makes this program the engine alone of one round.
constexpr const char* kEngineAloneFlag = "--engine-alone";
// The update's build: many small files.
constexpr int kUpdateFiles = 100000;
constexpr std::uint64_t kUpdateFileSize = 128;
// The install worker names its main thread, whose name the process carries.
constexpr std::string_view kWorkerName = "install worker";

// The build's files straight into the world's published folder, then its
// manifest signed with the world's key, all served from the world's
// download server.
void publish(world::World& w, const std::filesystem::path& scratch, std::uint64_t file_size) {
  const std::filesystem::path channel = w.published() / "client" / kChannel;
  manifest::Manifest m;
  m.schema = 1;
  m.product = "quennith-client";
  m.channel = kChannel;
  m.build = kBuild;
  m.version = "0.4." + std::to_string(kBuild);
  m.commit = "9f2c1ab";
  m.config = "Shipping";
  m.issued_at = "2026-12-01T00:00:00Z";
  m.expires_at = "2036-01-01T00:00:00Z";
  m.min_launcher = "0.1.0";
  m.blob_base = world::kBlobBase;
  std::filesystem::create_directories(scratch);
  for (int i = 0; i < kFiles; ++i) {
    BuildFile f = make_build_file(scratch, "Game/Content/pak" + std::to_string(i) + ".pak",
                                  file_size, static_cast<std::uint64_t>(i));
    const std::filesystem::path blob = w.published() / world::blob_path(kChannel, f.sha256);
    std::filesystem::create_directories(blob.parent_path());
    std::filesystem::rename(f.source, blob);
    w.downloads().serve_file("/" + world::blob_path(kChannel, f.sha256), blob);
    m.files.push_back({f.path, f.size, f.sha256});
    m.total_size += f.size;
  }
  m.exe = m.files.front().path;
  const std::string bytes = manifest::canonical_json(m);
  const std::filesystem::path file = w.published() / world::manifest_path(kChannel);
  testsupport::write_file(file.string() + ".sig", world::demo_key().sign(bytes));
  testsupport::write_file(file, bytes);
  w.downloads().serve_file("/" + world::manifest_path(kChannel) + ".sig", file.string() + ".sig");
  w.downloads().serve_file("/" + world::manifest_path(kChannel), file);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// The large build of the update rounds: file 0 changes with each build.
class UpdatedBuild {
 public:
  UpdatedBuild() {
    m_.schema = 1;
    m_.product = "quennith-client";
    m_.channel = kChannel;
    m_.commit = "9f2c1ab";
    m_.config = "Shipping";
    m_.issued_at = "2026-12-01T00:00:00Z";
    m_.expires_at = "2036-01-01T00:00:00Z";
    m_.min_launcher = "0.1.0";
    m_.blob_base = world::kBlobBase;
    for (int i = 0; i < kUpdateFiles; ++i) {
      const std::string bytes = content_of(i, kBuild);
      m_.files.push_back({spread_path(i), bytes.size(), engine::Sha256::hex_of(bytes)});
      m_.total_size += bytes.size();
    }
    m_.exe = m_.files.front().path;
    set_build(kBuild);
  }

  std::uint64_t build() const { return m_.build; }

  // The install in `root` as an apply leaves it with this build current.
  void lay_out(const std::filesystem::path& root) const {
    for (int i = 0; i < kUpdateFiles; ++i) {
      const auto place = engine::build_dir(root, m_.build) / spread_path(i);
      std::filesystem::create_directories(place.parent_path());
      std::ofstream(place, std::ios::binary) << content_of(i, i == 0 ? m_.build : kBuild);
    }
    const std::string bytes = manifest::canonical_json(m_);
    if (!engine::save_manifest(root, m_.build, bytes, world::demo_key().sign(bytes)) ||
        !engine::write_atomic(root / "current", std::to_string(m_.build) + "\n") ||
        !engine::write_current_executable(root, m_.build, m_.exe)) {
      fail("could not lay out build " + std::to_string(m_.build) + " in " + root.string());
    }
  }

  // The next build, with file 0 changed, published on the world's server.
  void publish_next(world::World& w) {
    set_build(m_.build + 1);
    const std::string changed = content_of(0, m_.build);
    const std::filesystem::path blob =
        w.published() / world::blob_path(kChannel, m_.files[0].sha256());
    std::filesystem::create_directories(blob.parent_path());
    testsupport::write_file(blob, changed);
    w.downloads().serve_file("/" + world::blob_path(kChannel, m_.files[0].sha256()), blob);
    const std::string bytes = manifest::canonical_json(m_);
    const std::filesystem::path file = w.published() / world::manifest_path(kChannel);
    testsupport::write_file(file.string() + ".sig", world::demo_key().sign(bytes));
    testsupport::write_file(file, bytes);
    w.downloads().serve_file("/" + world::manifest_path(kChannel) + ".sig", file.string() + ".sig");
    w.downloads().serve_file("/" + world::manifest_path(kChannel), file);
  }

 private:
  static std::string content_of(int i, std::uint64_t build) {
    std::string bytes = "file " + std::to_string(i) + " of build " + std::to_string(build) + "\n";
    bytes.resize(kUpdateFileSize, '.');
    return bytes;
  }

  void set_build(std::uint64_t build) {
    m_.build = build;
    m_.version = "0.4." + std::to_string(build);
    const std::string changed = content_of(0, build);
    m_.files.set_sha256(0, engine::Sha256::hex_of(changed));
  }

  manifest::Manifest m_;
};

double own_cpu_seconds() {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(used.ru_utime) + seconds(used.ru_stime);
}

// The engine's part of a round, in the child: the install worker's own
// work on the published build into `root`, and its wall and CPU seconds
// written to `result`. As the launcher's job, the check runs first and its
// kept manifest, with what it saw the current build lend, is what the
// apply installs; only the apply is timed, as the worker's job is only the
// apply. Another apply (of the manifest's text, say) would prove the text
// again and look at every place of the current build once more, work the
// job never does.
int engine_alone_child(const std::string& download_base, const std::filesystem::path& root,
                       const std::filesystem::path& result) {
  // The rest of the fresh process before its first use of the engine; the
  // worker's is read the same way, once it waits for its job.
  const long rest = reset_peak_rss();
  const auto base = url::parse(download_base);
  const auto keys = manifest::trusted_keys({world::demo_public_key_text()});
  const auto own = semver::parse("0.1.1");
  if (!base || !keys || !own) fail("the engine alone's arguments do not read");
  engine::Downloader downloader = engine::new_downloader(engine::is_plain_local_base(*base));
  engine::EngineConfig config{*base, *own,         root,    root / "client",
                              *keys, std::nullopt, nullptr, std::move(downloader)};
  engine::KeptCheck kept;  // as the launcher keeps it
  {
    auto checked = engine::check_channel(config, kChannel);
    if (!checked) fail("the engine alone's check failed: " + checked.error().message());
    kept = std::move(checked->checked);
  }
  if (auto fresh = engine::check_expiry(kept->manifest.expires_at); !fresh) {
    fail("the engine alone's manifest has expired: " + fresh.error().message());
  }
  const double cpu_before = own_cpu_seconds();
  const double took = job_timed("the engine's apply", [&](engine::JobContext& job) {
    return engine::apply_build(config, kChannel, *kept, job);
  });
  testsupport::write_file(
      result, std::to_string(took) + " " + std::to_string(own_cpu_seconds() - cpu_before) + " " +
                  std::to_string(rest) + " " + std::to_string(status_kib("VmHWM")) + "\n");
  return 0;
}

struct EngineRun {
  double seconds = 0;
  double cpu_seconds = 0;
  double rest_mib = 0;
  double peak_mib = 0;
};

EngineRun engine_alone(const world::World& w, const std::filesystem::path& root) {
  const std::filesystem::path result = root.string() + ".result";
  platform::ProcessSpec spec;
  spec.program = "/proc/self/exe";
  spec.arguments = {kEngineAloneFlag, w.download_base(), root.string(), result.string()};
  // In a session of its own, as the launcher's install worker is.
  spec.own_session = true;
  auto child = platform::start_process(spec);
  if (!child) fail("the engine alone did not start: " + child.error().text());
  auto ended = (*child)->wait();
  if (!ended || !ended->success()) fail("the engine alone failed");
  std::istringstream in(testsupport::read_file(result));
  EngineRun run;
  long rest_kib = 0;
  long peak_kib = 0;
  in >> run.seconds >> run.cpu_seconds >> rest_kib >> peak_kib;
  run.rest_mib = static_cast<double>(rest_kib) / 1024.0;
  run.peak_mib = static_cast<double>(peak_kib) / 1024.0;
  std::filesystem::remove(result);
  return run;
}

// Resolves with the value of `expression` once it is truthy, looked at
// every frame, or with null after 50 s (within the driver's bound).
std::string until(const std::string& expression) {
  return R"(
    const done = arguments[arguments.length - 1];
    const started = Date.now();
    const $ = (id) => document.getElementById(id);
    const check = () => {
      let value = null;
      try { value = ()" +
         expression + R"(); } catch (e) { value = null; }
      if (value) done(value);
      else if (Date.now() - started > 50000) done(null);
      else requestAnimationFrame(check);
    };
    check();)";
}

constexpr const char* kInvoke = R"(
  const done = arguments[arguments.length - 1];
  quennith.core.invoke(arguments[0], arguments[1]).then(
      (value) => done({ok: value}), (error) => done({error: error}));)";

// Presses the big button and resolves with the milliseconds until it reads
// arguments[0] and listens again, seen the moment the page changes it; null
// after 50 s. A press while the state refresh after the sign-in still holds
// the job flag is refused without a word, so a press the page does not
// answer within a second is made again, timed from then.
constexpr const char* kPressAndTime = R"(
  const [want] = arguments;
  const done = arguments[arguments.length - 1];
  const play = document.getElementById("play");
  let started = 0;
  let taken = false;
  let again = 0;
  const press = () => {
    started = performance.now();
    play.click();
    again = setTimeout(() => { if (!taken) press(); }, 1000);
  };
  const bound = setTimeout(() => { watch.disconnect(); done(null); }, 50000);
  const watch = new MutationObserver(() => {
    if (play.disabled) taken = true;
    if (!taken || play.disabled || play.textContent !== want) return;
    watch.disconnect();
    clearTimeout(bound);
    clearTimeout(again);
    done(performance.now() - started);
  });
  watch.observe(play, {attributes: true, childList: true, characterData: true, subtree: true});
  press();)";

// The big button reads `key`'s text and listens.
std::string button_reads(const std::string& key) {
  return "!$('play').disabled && $('play').textContent === " + json(wording::text(key)).dump() +
         " && 'yes'";
}

// CPU seconds of the processes below this one: the launcher's own (its
// job's threads among them) and the rest of the window's (the web
// processes, the X server and the driver).
struct CpuSeconds {
  double launcher = 0;
  double window = 0;
};

struct Process {
  int pid = 0;
  double seconds = 0;  // CPU, user and system
  // The launcher names its main thread, whose name the process carries.
  bool launcher = false;
  bool busy = false;
  bool worker = false;
};

// Every process below this one.
std::vector<Process> descendants() {
  struct Entry {
    int parent = 0;
    Process process;
  };
  std::map<int, Entry> all;
  std::string own_command;
  std::getline(std::ifstream("/proc/self/comm"), own_command);
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, skip;
    Entry e;
    unsigned long long utime = 0, stime = 0;
    rest >> state >> e.parent;
    for (int i = 0; i < 9; ++i) rest >> skip;
    rest >> utime >> stime;
    e.process.pid = std::stoi(name);
    e.process.seconds = static_cast<double>(utime + stime) / tick;
    const std::string command = line.substr(open + 1, close - open - 1);
    e.process.launcher = command == "main";
    e.process.worker = command == kWorkerName;
    // The busy processes are copies of this one: the window's figures
    // leave them out.
    e.process.busy = command == own_command;
    all[e.process.pid] = e;
  }
  const int self = getpid();
  std::vector<Process> below;
  for (const auto& [pid, e] : all) {
    for (int up = e.parent; up > 1;) {
      if (up == self) {
        below.push_back(e.process);
        break;
      }
      const auto it = all.find(up);
      up = it == all.end() ? 0 : it->second.parent;
    }
  }
  return below;
}

CpuSeconds descendants_cpu_seconds() {
  CpuSeconds sum;
  for (const Process& p : descendants()) {
    if (!p.busy) (p.launcher ? sum.launcher : sum.window) += p.seconds;
  }
  return sum;
}

int launcher_pid() {
  for (const Process& p : descendants()) {
    if (p.launcher) return p.pid;
  }
  return 0;
}

int worker_pid() {
  for (const Process& p : descendants()) {
    if (p.worker) return p.pid;
  }
  return 0;
}

// A figure of /proc/PID/status in MiB ("VmRSS", "RssAnon"); 0 when unread.
double status_mib(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      return static_cast<double>(std::strtoull(line.c_str() + key.size() + 1, nullptr, 10)) /
             1024.0;
    }
  }
  return 0;
}

// The CPU seconds (user and system) of every thread of `pid` so far; 0
// when it cannot be read. An ended process not yet collected still tells
// its whole.
double process_cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) rest >> skip;
  unsigned long long utime = 0, stime = 0;
  rest >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Memory {
  double rss = 0;
  double anonymous = 0;
};

// The launcher at rest: read after `settle` without a job, the longest the
// page lets it sit between two of its own timers.
Memory launcher_at_rest(int pid, std::chrono::milliseconds settle) {
  std::this_thread::sleep_for(settle);
  return {status_mib(pid, "VmRSS"), status_mib(pid, "RssAnon")};
}

// The install worker's memory through one job: its rest when it was
// started ahead of the press and waits for the job, and the highest peak
// read from its process every few milliseconds until it ends.
class WorkerWatch {
 public:
  WorkerWatch() : pid_(worker_pid()) {
    if (pid_ != 0) rest_mib_ = status_mib(pid_, "VmRSS");
    thread_ = std::thread([this] { watch(); });
  }
  WorkerWatch(const WorkerWatch&) = delete;
  WorkerWatch& operator=(const WorkerWatch&) = delete;
  ~WorkerWatch() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    done_ = true;
    thread_.join();
  }
  // 0 when no worker waited ahead of the press. Valid once stopped.
  double rest_mib() const { return rest_mib_; }
  double peak_mib() const { return peak_mib_; }
  // Its CPU seconds during the job, as last read.
  double cpu_seconds() const { return cpu_seconds_ - rest_cpu_seconds_; }

 private:
  void watch() {
    int pid = pid_;
    if (pid != 0) rest_cpu_seconds_ = process_cpu_seconds(pid);
    for (int look = 0; !done_; ++look) {
      // Looking for the process reads all of /proc: seldom, so that the
      // watch costs the job little.
      if (pid == 0 && look % 10 == 0) pid = worker_pid();
      if (pid != 0) {
        cpu_seconds_ = std::max(cpu_seconds_, process_cpu_seconds(pid));
        const double peak = status_mib(pid, "VmHWM");
        if (peak <= 0) break;  // it has ended
        peak_mib_ = std::max(peak_mib_, peak);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  int pid_;
  double rest_mib_ = 0;
  double peak_mib_ = 0;
  double rest_cpu_seconds_ = 0;
  double cpu_seconds_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct JobRun {
  double seconds = 0;
  double longest_gap_ms = 0;
  // The longest gap's parts: the main thread running, ready but waiting for
  // a core, and asleep; and the longest sleep within any one gap.
  double gap_running_ms = 0;
  double gap_waiting_ms = 0;
  double gap_asleep_ms = 0;
  double longest_asleep_ms = 0;
  // The longest gap in the seconds at rest after the job, when the launcher
  // hands the job's heap back from the window's thread, and its running part.
  double rest_gap_ms = 0;
  double rest_gap_running_ms = 0;
  std::uint64_t turns = 0;
  double launcher_cpu_seconds = 0;
  double window_cpu_seconds = 0;
  Memory before, after;        // the launcher's process at rest
  double worker_rest_mib = 0;  // 0: no worker waited ahead of the press
  double worker_peak_mib = 0;
  double worker_cpu_seconds = 0;
};

// `offer`: the wording key the big button reads once the launcher has
// checked, before the press.
JobRun window_job(webdriver::Driver& driver, const std::string& offer) {
  webdriver::Session session(driver, QN_LAUNCHER_PROGRAM, {});
  if (!session.open()) fail("the launcher's window did not open: " + session.error());
  const auto wait_for = [&](const std::string& expression, const std::string& what) {
    for (int tries = 0; tries < 6; ++tries) {
      if (!session.execute_async(until(expression)).is_null()) return;
    }
    fail(std::string("the page never showed ") + what + "; status: " +
         session.execute("return document.getElementById('status-text').textContent;").dump());
  };
  wait_for(button_reads("action_sign_in"), "the sign-in button");
  const json signed_in = session.execute_async(
      kInvoke, {"sign_in", {{"email", world::kDemoEmail}, {"password", world::kDemoPassword}}});
  if (!signed_in.contains("ok")) fail("sign-in refused: " + signed_in.dump());
  wait_for(button_reads(offer), "the " + offer + " button");

  // Rest is measured once the refresh after the sign-in has settled, and
  // again as long after the job: the heap it used is handed back when it
  // ends, so what stays is what the launcher keeps.
  const int launcher = launcher_pid();
  if (launcher == 0) fail("the launcher's process was not found");
  JobRun run;
  run.before = launcher_at_rest(launcher, kSettle);

  (void)session.execute_async(kInvoke, {"automation_main_loop_gap", json::object()});
  // Timed in the page from the press to the moment the big button offers to
  // play: no WebDriver round trip and no frame of waiting inside the time.
  WorkerWatch worker;
  const CpuSeconds cpu_before = descendants_cpu_seconds();
  const json took = session.execute_async(kPressAndTime, {wording::text("action_play")});
  const CpuSeconds cpu_after = descendants_cpu_seconds();
  worker.stop();
  run.worker_rest_mib = worker.rest_mib();
  run.worker_peak_mib = worker.peak_mib();
  run.worker_cpu_seconds = worker.cpu_seconds();
  if (!took.is_number()) {
    fail("the install job did not end in the play button; status: " +
         session.execute("return document.getElementById('status-text').textContent;").dump());
  }
  run.seconds = took.get<double>() / 1000.0;
  run.launcher_cpu_seconds = cpu_after.launcher - cpu_before.launcher;
  run.window_cpu_seconds = cpu_after.window - cpu_before.window;

  const json gap = session.execute_async(kInvoke, {"automation_main_loop_gap", json::object()});
  if (!gap.contains("ok")) fail("the window measured no main-loop gap: " + gap.dump());
  run.longest_gap_ms = gap["ok"]["longest_ms"].get<double>();
  run.turns = gap["ok"]["turns"].get<std::uint64_t>();
  run.gap_running_ms = gap["ok"]["running_ms"].get<double>();
  run.gap_waiting_ms = gap["ok"]["waiting_for_core_ms"].get<double>();
  run.gap_asleep_ms = gap["ok"]["asleep_ms"].get<double>();
  run.longest_asleep_ms = gap["ok"]["longest_asleep_ms"].get<double>();
  run.after = launcher_at_rest(launcher, kSettle);
  const json rest = session.execute_async(kInvoke, {"automation_main_loop_gap", json::object()});
  if (!rest.contains("ok")) fail("the window measured no main-loop gap at rest: " + rest.dump());
  run.rest_gap_ms = rest["ok"]["longest_ms"].get<double>();
  run.rest_gap_running_ms = rest["ok"]["running_ms"].get<double>();
  return run;
}

// Processes that spin until this one ends them.
class BusyProcesses {
 public:
  // `one_program`: all in one session, else each in its own.
  BusyProcesses(int count, bool one_program) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::setsid();
        // The others of one program are this one's children: they share
        // its session, and its process group, by which they are ended.
        if (one_program) {
          for (int other = 1; other < count; ++other) {
            if (::fork() == 0) break;
          }
        }
        spin();
      }
      if (pid < 0) fail("a busy process did not start");
      pids_.push_back(pid);
      if (one_program) break;
    }
  }
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;
  ~BusyProcesses() {
    // Each started process leads a process group of its own.
    for (const pid_t pid : pids_) ::kill(-pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  [[noreturn]] static void spin() {
    // The empty statement the compiler must keep, on every turn.
    for (;;) asm volatile("");
  }

  std::vector<pid_t> pids_;
};

double load_now() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  // The engine alone runs with one heap for every thread, as the launcher
  // has it, so the two differ in the job and the window only.
  platform::use_one_heap();
  if (argc == 5 && std::string_view(argv[1]) == kEngineAloneFlag) {
    return engine_alone_child(argv[2], argv[3], argv[4]);
  }
  if (manifest::kBuiltInPublicKey != world::demo_public_key_text()) {
    std::fprintf(stderr,
                 "this launcher does not trust the local world's key: configure the build with "
                 "-DQN_AUTOMATION=ON and QN_TRUSTED_PUBLIC_KEY set to tools/world/demo-key.pub\n");
    return 2;
  }
  // "update" stands where the size would.
  const bool update = argc > 1 && std::string_view(argv[1]) == "update";
  const std::uint64_t mib = argc > 1 && !update ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const int busy = argc > 3 ? std::atoi(argv[3]) : 0;
  const std::string_view grouping = argc > 4 ? argv[4] : "programs";
  if (mib < kFiles || rounds < 1 || busy < 0 ||
      (grouping != "programs" && grouping != "one-program")) {
    std::fprintf(stderr,
                 "usage: %s [MiB >= %d | update] [rounds >= 1] [busy processes >= 0] "
                 "[programs | one-program]\n",
                 argv[0], kFiles);
    return 2;
  }
  const bool one_program = grouping == "one-program";

  // Nothing that would outlive the run: no session bus, no accessibility.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GTK_A11Y", "none", 1);

  BenchDir dir;
  std::unique_ptr<world::World> local_world;
  std::filesystem::path data;
  webdriver::PrivateDesktop desktop([&](const std::filesystem::path& home) {
    world::WorldOptions options;
    options.root = home / "world";
    options.client_program = QN_WORLD_CLIENT;
    auto started = world::World::start(options);
    if (!started) fail("the local world did not start: " + started.error());
    local_world = std::move(started).value();
    if (!update) publish(*local_world, dir.path() / "scratch", (mib << 20) / kFiles);
    data = home / "data";
    setenv("QN_DATA_DIR", data.c_str(), 1);
    for (const auto& [name, value] : local_world->assignments()) {
      if (name == "QN_GATEWAY" || name == "QN_DL_BASE" || name == "QN_NEWS_FEED") {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
  });
  if (!desktop.running()) fail("the private desktop did not start: " + desktop.error());

  std::optional<UpdatedBuild> updated;
  if (update) {
    std::printf("laying out two installs of a build of %d files of %llu bytes...\n", kUpdateFiles,
                static_cast<unsigned long long>(kUpdateFileSize));
    std::fflush(stdout);
    updated.emplace();
    updated->lay_out(engine::channel_root(dir.path() / "engine" / "client", kChannel));
    updated->lay_out(engine::channel_root(data / "client", kChannel));
  }

  const BusyProcesses load(busy, one_program);
  if (update) {
    std::printf(
        "the update of 1 file in a build of %d files, %d paired rounds, %d busy processes beside "
        "them (%s) on %ld cores, load %.1f at the start\n",
        kUpdateFiles, rounds, busy, one_program ? "one program" : "each a program of its own",
        sysconf(_SC_NPROCESSORS_ONLN), load_now());
  } else {
    std::printf(
        "%llu MiB in %d files, %d paired rounds, %d busy processes beside them (%s) on %ld "
        "cores, load %.1f at the start\n",
        static_cast<unsigned long long>(mib), kFiles, rounds, busy,
        one_program ? "one program" : "each a program of its own", sysconf(_SC_NPROCESSORS_ONLN),
        load_now());
  }
  std::vector<double> engine_times, job_times, gaps, ratios, window_cpu, rest_rss, rest_anonymous,
      loads, sleeps, rest_gaps, engine_peaks, engine_above_rest, worker_peaks, worker_above_rest;
  for (int round = 0; round < rounds; ++round) {
    // An update round moves both installs on by one build; an install
    // round starts both from nothing.
    if (updated) updated->publish_next(*local_world);
    const EngineRun engine = engine_alone(*local_world, dir.path() / "engine");
    const double applied = engine.seconds;
    if (!updated) std::filesystem::remove_all(dir.path() / "engine");

    const JobRun job = window_job(desktop.driver(), updated ? "action_update" : "action_install");
    if (!updated) std::filesystem::remove_all(data / "client");
    engine_peaks.push_back(engine.peak_mib);
    engine_above_rest.push_back(engine.peak_mib - engine.rest_mib);
    worker_peaks.push_back(job.worker_peak_mib);
    worker_above_rest.push_back(job.worker_rest_mib > 0 ? job.worker_peak_mib - job.worker_rest_mib
                                                        : 0);
    engine_times.push_back(applied);
    job_times.push_back(job.seconds);
    gaps.push_back(job.longest_gap_ms);
    sleeps.push_back(job.longest_asleep_ms);
    rest_gaps.push_back(job.rest_gap_ms);
    window_cpu.push_back(job.window_cpu_seconds);
    ratios.push_back(job.seconds / applied);
    rest_rss.push_back(job.after.rss - job.before.rss);
    rest_anonymous.push_back(job.after.anonymous - job.before.anonymous);
    loads.push_back(load_now());
    std::printf(
        "round %d: engine::apply_build %.2f s, the install job in the window %.2f s (%.2fx), "
        "longest main-loop gap %.1f ms over %llu turns (running %.1f ms, waiting for a core "
        "%.1f ms, asleep %.1f ms; the longest sleep in a gap %.1f ms); at rest after it the "
        "longest gap %.1f ms (running %.1f ms); CPU: "
        "the engine alone %.2f s, the install worker %.2f s, the launcher %.2f s, its web "
        "processes and X %.2f s; "
        "the launcher at rest %.1f MiB before, %.1f MiB after (anonymous %.1f, %.1f); "
        "peak: the engine alone %.1f MiB (%.1f at rest), the install worker %.1f MiB (%.1f at "
        "rest); load %.1f\n",
        round + 1, applied, job.seconds, job.seconds / applied, job.longest_gap_ms,
        static_cast<unsigned long long>(job.turns), job.gap_running_ms, job.gap_waiting_ms,
        job.gap_asleep_ms, job.longest_asleep_ms, job.rest_gap_ms, job.rest_gap_running_ms,
        engine.cpu_seconds, job.worker_cpu_seconds, job.launcher_cpu_seconds,
        job.window_cpu_seconds, job.before.rss, job.after.rss, job.before.anonymous,
        job.after.anonymous, engine.peak_mib, engine.rest_mib, job.worker_peak_mib,
        job.worker_rest_mib, loads.back());
    std::fflush(stdout);
  }
  print_runs("engine::apply_build", engine_times);
  print_runs("the install job in the window", job_times);
  print_ratio("install job / engine::apply_build", job_times, engine_times, "<= 1.1x");
  std::printf("  ratio of each pair: min %.2fx, median %.2fx\n", minimum(ratios), median(ratios));
  std::printf(
      "longest main-loop gap during the job: min %.1f ms, median %.1f ms, max %.1f ms "
      "(goal <= 50 ms; the probe turns every 5 ms), load %.1f-%.1f with %d busy processes "
      "(%s)\n",
      minimum(gaps), median(gaps), *std::max_element(gaps.begin(), gaps.end()), minimum(loads),
      *std::max_element(loads.begin(), loads.end()), busy,
      one_program ? "one program" : "each a program of its own");
  // A sleep is a wait on something: a lock, the X server, the kernel's
  // memory map. Waiting for a core is the machine's other work.
  std::printf(
      "the longest sleep of the main thread within one gap: min %.1f ms, median %.1f ms, "
      "max %.1f ms (the loop's own wait for its next turn is under 5 ms of it)\n",
      minimum(sleeps), median(sleeps), *std::max_element(sleeps.begin(), sleeps.end()));
  std::printf(
      "longest main-loop gap in the %.0f s at rest after the job: min %.1f ms, median %.1f ms, "
      "max %.1f ms\n",
      std::chrono::duration<double>(kSettle).count(), minimum(rest_gaps), median(rest_gaps),
      *std::max_element(rest_gaps.begin(), rest_gaps.end()));
  std::printf("CPU of the web processes and X during the job: min %.2f s, median %.2f s\n",
              minimum(window_cpu), median(window_cpu));
  std::printf(
      "the launcher at rest after the job, above rest before it: resident min %+.1f MiB, "
      "median %+.1f MiB; anonymous min %+.1f MiB, median %+.1f MiB (goal %s)\n",
      minimum(rest_rss), median(rest_rss), minimum(rest_anonymous), median(rest_anonymous),
      updated ? "within 2 MiB" : "<= 10 MiB");
  std::printf(
      "peak resident: the engine alone min %.1f MiB, median %.1f MiB; the install worker min "
      "%.1f MiB, median %.1f MiB (goal: at most the engine alone's + 4 MiB)\n",
      minimum(engine_peaks), median(engine_peaks), minimum(worker_peaks), median(worker_peaks));
  std::printf(
      "peak above its rest: the engine alone min %.1f MiB, median %.1f MiB; the install worker "
      "min %.1f MiB, median %.1f MiB (0 where no worker waited ahead of the press)\n",
      minimum(engine_above_rest), median(engine_above_rest), minimum(worker_above_rest),
      median(worker_above_rest));
  return 0;
}
