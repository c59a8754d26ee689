// The launcher's side of an install job run in a worker: the job's thread
// starts the worker, then relays its reports to the page and the player's
// stop and cap to the worker until the worker says how the job ended. Every
// wait here has a deadline or ends with the worker's descriptors: the
// socket, the worker's pidfd, and the job's wake.

#include "install_worker/client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "install_worker/address_rule.h"
#include "install_worker/serve.h"
#include "platform/process.h"
#include "platform/process_handle.h"
#include "platform/unique_fd.h"
#include "socket.h"
#include "worker_starter.h"

namespace install_worker {
namespace {

using namespace std::chrono_literals;

// A send the worker does not take within this is given up: a worker that
// reads nothing (stopped, say) never holds the job's thread in a send.
constexpr timeval kSendLimit{1, 0};

}  // namespace

class ReadyWorker {
 public:
  ReadyWorker(std::shared_ptr<WorkerStarter> starter,
              std::unique_ptr<platform::ChildProcess> process, platform::ProcessHandle watch,
              platform::UniqueFd socket)
      : starter_(std::move(starter)),
        process_(std::move(process)),
        watch_(std::move(watch)),
        socket_(std::move(socket)) {}
  ReadyWorker(const ReadyWorker&) = delete;
  ReadyWorker& operator=(const ReadyWorker&) = delete;
  ~ReadyWorker() { (void)end(); }

  int socket() const { return socket_.get(); }
  // Readable once the worker has ended.
  int watch() const { return watch_.descriptor(); }
  void kill() const { (void)watch_.kill(); }

  // Closes the socket, which a worker reads as its launcher gone, and waits
  // at most kWorkerEndWait for the worker to end before it is killed: how
  // it ended.
  base::Result<platform::ExitStatus, platform::OsError> end() {
    if (ended_) return *ended_;
    socket_.reset();
    if (!watch_.ended_within(kWorkerEndWait)) {
      kill();
      // A process the kernel cannot end (one stuck in a disk's driver) is
      // left to the child's own reaper rather than waited for.
      if (!watch_.ended_within(kWorkerEndWait)) {
        ended_ =
            base::fail(platform::OsError::custom("the install worker did not end when killed"));
        return *ended_;
      }
    }
    ended_ = process_->wait();
    return *ended_;
  }

 private:
  // First, so the last to go: the thread that started the worker lives
  // until the worker has been ended and collected.
  std::shared_ptr<WorkerStarter> starter_;
  std::unique_ptr<platform::ChildProcess> process_;
  platform::ProcessHandle watch_;
  platform::UniqueFd socket_;
  std::optional<base::Result<platform::ExitStatus, platform::OsError>> ended_;
};

namespace {

engine::EngineError worker_error(platform::OsError source) {
  return engine::EngineError::io("running the install worker", std::move(source));
}

// Acts on one frame from the worker: a report goes to the page, a chunk is
// counted under the launcher's cap and its wait answered, and the job's end
// is put in `ending`. The error when the frame does not read.
base::Result<void, std::string> take_frame(const WorkerFrameReader::Frame& frame,
                                           engine::JobContext& context,
                                           engine::BandwidthLimiter* limiter, int socket,
                                           std::optional<JobResult>& ending) {
  switch (frame.tag) {
    case WorkerFrame::Count: {
      const auto [chunk, bytes] = TRY(decode_pair(frame.payload));
      const std::chrono::nanoseconds wait = limiter != nullptr ? limiter->count(bytes) : 0ns;
      // A worker gone meanwhile is noticed by the read that follows.
      (void)send_all(
          socket, worker_frame(WorkerFrame::Wait,
                               encode_pair(chunk, static_cast<std::uint64_t>(
                                                      std::max<std::int64_t>(0, wait.count())))));
      return {};
    }
    case WorkerFrame::Progress: {
      const engine::Progress progress = TRY(decode_progress(frame.payload));
      if (context.progress) context.progress(progress);
      return {};
    }
    case WorkerFrame::Done:
      ending.emplace(TRY(decode_number(frame.payload)));
      return {};
    case WorkerFrame::Failed:
      ending.emplace(base::fail(TRY(decode_engine_error(frame.payload))));
      return {};
    default:
      return base::fail(std::string("the install worker sent an unknown message"));
  }
}

}  // namespace

WorkerRequest worker_request(WorkerJob job, const engine::EngineConfig& config,
                             std::string_view channel, engine::KeptCheck kept) {
  WorkerRequest request;
  request.job = job;
  request.channel = std::string(channel);
  request.download_base = config.download_base.href();
  request.data_dir = config.data_dir;
  request.install_dir = config.install_dir;
  request.trusted_keys = config.trusted_keys;
  request.earliest_issued_at = config.earliest_issued_at;
  // The worker makes the same rule from what this one judges by.
  if (const auto* rule = dynamic_cast<const GatewayAddressRule*>(config.address_rule.get())) {
    request.gateway = WorkerGateway{rule->gateway_address().href(), rule->hosts()};
  }
  if (config.downloader.limiter) request.download_cap = config.downloader.limiter->limit();
  request.kept = std::move(kept);
  return request;
}

namespace {

// The file's permission bits as chmod takes them, for a refusal that they
// decide: " (mode 0775)".
std::string mode_text(mode_t mode) {
  std::array<char, 8> digits{};
  char* end = std::to_chars(digits.data(), digits.data() + digits.size(), mode & 07777U, 8).ptr;
  std::string octal(digits.data(), end);
  octal.insert(0, 4 - std::min<std::size_t>(4, octal.size()), '0');
  return " (mode " + octal + ")";
}

}  // namespace

WorkerProgram::WorkerProgram(std::filesystem::path path, platform::UniqueFd file)
    : path_(std::move(path)), file_(std::move(file)), starter_(std::make_shared<WorkerStarter>()) {}

base::Result<std::shared_ptr<const WorkerProgram>, std::string> WorkerProgram::open(
    const std::filesystem::path& path) {
  const std::string named = "the install worker " + path.string();
  // Opened for reading only, never for writing: the file may be executed
  // meanwhile.
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return base::fail(named + " cannot be opened: " + platform::OsError::last("").text());
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    return base::fail(named + " cannot be read: " + platform::OsError::last("").text());
  }
  if (!S_ISREG(info.st_mode)) return base::fail(named + " is not a regular file");
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
    return base::fail(named + " belongs to another account (uid " + std::to_string(info.st_uid) +
                      ")");
  }
  const std::string mode = mode_text(info.st_mode);
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return base::fail(named + " may be changed by other accounts" + mode);
  }
  // The worker takes its folders and trusted keys from whoever starts it:
  // run with its owner's or its group's rights (root's, say), it would
  // install what any account asked, wherever it asked.
  if ((info.st_mode & S_ISUID) != 0) return base::fail(named + " is set-user-ID" + mode);
  if ((info.st_mode & S_ISGID) != 0) return base::fail(named + " is set-group-ID" + mode);
  // The kernel's own rule, with its groups and access lists, for the very
  // file opened: what the worker's start will meet.
  if (::faccessat(file.get(), "", X_OK, AT_EMPTY_PATH | AT_EACCESS) != 0) {
    const platform::OsError why = platform::OsError::last("");
    if (why.code == EACCES) return base::fail(named + " is not executable" + mode);
    return base::fail(named + " cannot be checked: " + why.text());
  }
  return std::make_shared<const WorkerProgram>(path, std::move(file));
}

base::Result<std::shared_ptr<ReadyWorker>, platform::OsError> start_install_worker(
    const WorkerProgram& program) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return base::fail(platform::OsError::last("making the worker's socket"));
  }
  platform::UniqueFd ours(ends[0]);
  // Closed once the worker holds its copy as its standard handles.
  const platform::UniqueFd theirs(ends[1]);
  if (::setsockopt(ours.get(), SOL_SOCKET, SO_SNDTIMEO, &kSendLimit, sizeof kSendLimit) != 0) {
    return base::fail(platform::OsError::last("making the worker's socket"));
  }
  platform::ProcessSpec spec;
  spec.program = program.path();
  // The file opened at the launcher's start, whatever is at its name now.
  spec.program_fd = program.descriptor();
  spec.arguments = {QN_VERSION, std::to_string(::getpid())};
  spec.input_fd = theirs.get();
  spec.output_fd = theirs.get();
  spec.own_session = true;
  auto process = program.starter()->start(spec);
  if (!process) return base::fail(std::move(process).error());
  // Without its watch the worker is let go: the closed socket ends it.
  auto watch = platform::ProcessHandle::of((*process)->id());
  if (!watch) return base::fail(std::move(watch).error());
  return std::make_shared<ReadyWorker>(program.starter(), std::move(process).value(),
                                       std::move(watch).value(), std::move(ours));
}

void end_ready_worker(std::shared_ptr<ReadyWorker> worker) {
  if (!worker) return;
  worker->kill();
  (void)worker->end();
  // The hold handed over was the last one: nothing of the worker outlives
  // this call.
  worker.reset();
}

namespace {

// Empties the job's wake, which counts how often it was raised.
void drain(int wake) {
  std::uint64_t count = 0;
  while (::read(wake, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// What a worker that has ended without the engine's answer did: a worker of
// another version refuses before it says anything.
WorkerEnd without_answer(const platform::ExitStatus& status, bool heard) {
  const std::string code = "(exit code " + std::to_string(status.code()) + ")";
  if (!heard && status.exited() && status.exit_code() == kRefusedVersionExit) {
    return {base::fail(worker_error(platform::OsError::custom(
                "the install worker refused this launcher's version " + code))),
            WorkerTrouble::Unusable};
  }
  return {base::fail(worker_error(
              platform::OsError::custom("the install worker ended without an answer " + code))),
          WorkerTrouble::Lost};
}

// What the job's thread knows of the worker it relays for.
struct Relay {
  std::shared_ptr<ReadyWorker> worker;
  // The worker still takes what is sent to it.
  bool talking = false;
  // It said something: a worker that refuses this launcher's version says
  // nothing first.
  bool heard = false;
  bool stop_sent = false;
  // Once the stop is sent: when a worker that has not answered is killed.
  std::optional<std::chrono::steady_clock::time_point> kill_at;
  std::uint64_t cap_sent = 0;
  WorkerFrameReader reader;
  // The job's end, as the worker told it.
  std::optional<JobResult> ending;
  // Why the worker's stream did not read, when it did not.
  std::string unreadable;

  bool over() const { return ending || !unreadable.empty(); }
};

// Hands the request to `ready`, else to a worker started now; the error
// when none will start. A worker started ahead that has gone meanwhile
// takes no request: it is collected, then one started now takes its
// place, so that never two run at once. A worker started now that is
// already gone takes none either; what it said, if anything, is read all
// the same.
base::Result<void, platform::OsError> send_request(Relay& relay, const WorkerProgram& program,
                                                   std::shared_ptr<ReadyWorker> ready,
                                                   const WorkerRequest& request) {
  const std::string frame = worker_frame(WorkerFrame::Request, encode_request(request));
  relay.cap_sent = request.download_cap;
  relay.worker = std::move(ready);
  relay.talking = relay.worker && send_all(relay.worker->socket(), frame);
  if (relay.talking) return {};
  relay.worker.reset();
  relay.worker = TRY(start_install_worker(program));
  relay.talking = send_all(relay.worker->socket(), frame);
  return {};
}

// Passes on the player's stop, once, and a cap that changed since the last
// one sent.
void pass_on_player(Relay& relay, const engine::JobContext& context,
                    const engine::BandwidthLimiter* limiter) {
  const int socket = relay.worker->socket();
  if (!relay.stop_sent && context.cancel.load()) {
    relay.stop_sent = true;
    relay.kill_at = std::chrono::steady_clock::now() + kStopAnswerWait;
    if (relay.talking) relay.talking = send_all(socket, worker_frame(WorkerFrame::Stop));
  }
  if (relay.talking && limiter != nullptr && limiter->limit() != relay.cap_sent) {
    relay.cap_sent = limiter->limit();
    relay.talking = send_all(socket, worker_frame(WorkerFrame::Cap, encode_number(relay.cap_sent)));
  }
}

// What woke the job's thread, and what it does next.
enum class Woken : std::uint8_t {
  Worker,      // the worker sent something or ended: read it
  Player,      // the wake, or nothing: look at the stop and the cap again
  Unanswered,  // the stop went unanswered: kill the worker
  Failed,      // the wait itself failed
};

// Waits for the worker's socket, its end or the wake, and past a stop no
// longer than the worker has left to answer it.
Woken wait_for_worker(const Relay& relay, int wake) {
  int timeout = -1;
  if (relay.kill_at) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        *relay.kill_at - std::chrono::steady_clock::now());
    timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
  }
  std::array<pollfd, 3> watched{
      {{relay.worker->socket(), POLLIN, 0}, {relay.worker->watch(), POLLIN, 0}, {wake, POLLIN, 0}}};
  const int readable = ::poll(watched.data(), watched.size(), timeout);
  if (readable < 0 && errno != EINTR) return Woken::Failed;
  // Past its time the stop ends the job as stopped, whatever came with it.
  if (relay.kill_at && std::chrono::steady_clock::now() >= *relay.kill_at) {
    return Woken::Unanswered;
  }
  if (readable <= 0) return Woken::Player;
  if (watched[2].revents != 0) drain(wake);
  // A worker that has ended closed its end: what it sent before is read,
  // then the end of the stream.
  if (watched[0].revents == 0 && watched[1].revents == 0) return Woken::Player;
  return Woken::Worker;
}

// Reads what the worker sent and acts on each whole frame until the job's
// end; false once the stream has ended or fails.
bool read_worker(Relay& relay, engine::JobContext& context, engine::BandwidthLimiter* limiter) {
  const int socket = relay.worker->socket();
  if (!receive_into(socket, relay.reader)) return false;
  while (!relay.ending) {
    auto frame = relay.reader.next();
    if (!frame) {
      relay.unreadable = frame.error();
      return true;
    }
    if (!*frame) return true;
    relay.heard = true;
    auto taken = take_frame(**frame, context, limiter, socket, relay.ending);
    if (!taken) {
      relay.unreadable = taken.error();
      return true;
    }
  }
  return true;
}

// Ends the worker, then tells how the job ended: the worker's answer, the
// player's stop, or the trouble.
WorkerEnd end_relay(Relay& relay) {
  // The socket is closed before the wait: a worker still at work reads the
  // end of its stream as its launcher gone, and ends.
  auto ended = relay.worker->end();
  if (relay.ending) return {std::move(*relay.ending), WorkerTrouble::None};
  if (relay.stop_sent) return {base::fail(engine::EngineError::cancelled()), WorkerTrouble::None};
  if (!relay.unreadable.empty()) {
    return {base::fail(worker_error(platform::OsError::custom(relay.unreadable))),
            WorkerTrouble::Lost};
  }
  if (!ended) return {base::fail(worker_error(std::move(ended).error())), WorkerTrouble::Lost};
  return without_answer(*ended, relay.heard);
}

}  // namespace

WorkerEnd run_in_worker(const WorkerProgram& program, std::shared_ptr<ReadyWorker> ready,
                        const WorkerRequest& request, engine::JobContext& context,
                        engine::BandwidthLimiter* limiter, int wake) {
  Relay relay;
  auto sent = send_request(relay, program, std::move(ready), request);
  if (!sent) return {base::fail(worker_error(std::move(sent).error())), WorkerTrouble::Unusable};
  while (!relay.over()) {
    pass_on_player(relay, context, limiter);
    const Woken woken = wait_for_worker(relay, wake);
    if (woken == Woken::Failed) break;
    if (woken == Woken::Unanswered) {
      // The job ends as stopped all the same.
      relay.worker->kill();
      break;
    }
    if (woken == Woken::Worker && !read_worker(relay, context, limiter)) break;
  }
  return end_relay(relay);
}

}  // namespace install_worker
