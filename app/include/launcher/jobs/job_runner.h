#pragma once

// The owner of every thread the launcher's core starts: the jobs that take
// the job flag, each of a kind (job_kind.h), the one-shot threads beside them (sign-in, pairing,
// sign-out everywhere, crash report, the game's exit watch) and the long-lived cycles (world strip,
// access watch, launcher update, news). Each thread is named and gets the job stack through the
// platform's thread starter. Anyone can wait until the one-shot threads have ended, and at shutdown
// the cycles are woken from their waits and every thread is waited for.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/jobs/job_kind.h"
#include "platform/busy_guard.h"
#include "platform/thread.h"

namespace launcher {

class JobRunner;

// What a thread of the runner is: a one-shot thread beside the jobs, a job
// (which holds the job flag), or a long-lived cycle.
enum class ThreadKind { Thread, Job, Cycle };

// What a long-lived cycle waits on between its rounds.
class CycleStop {
 public:
  // Waits `pause`, or less when the runner stops; true when it stops.
  bool wait(std::chrono::milliseconds pause) const;
  bool stopping() const;

 private:
  friend class JobRunner;
  explicit CycleStop(JobRunner& runner) : runner_(&runner) {}
  JobRunner* runner_;
};

class JobRunner {
 public:
  using SessionJobBody = std::function<void(const SessionWork&, platform::BusyGuard)>;
  using BuildJobBody = std::function<void(BuildWork, platform::BusyGuard)>;
  using SessionThreadBody = std::function<void(const SessionWork&)>;

  JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;
  // Stops everything, as stop() does.
  ~JobRunner();

  // What each thread holds while it runs: the launcher's state, so that the
  // rooms a thread reaches outlive it whatever it was handed. Set once, before
  // the first thread starts.
  using StateHolder = std::function<std::shared_ptr<const void>()>;
  void hold_state_with(StateHolder holder);

  // A thread of its own for `body`. Nothing starts once the runner stops.
  void start(std::string name, platform::ThreadBody body);

  // Session work beside the jobs (a sign-in), with the work it belongs to.
  void start(SessionWork work, std::string name, SessionThreadBody body);

  // A job of either kind (job_kind.h): takes `busy` by swap before its
  // thread exists and hands it over with the work; when a job already holds
  // it (or the runner stops), nothing starts and the answer is false.
  bool start_job(SessionWork work, std::string name, std::atomic<bool>& busy, SessionJobBody body);
  bool start_job(BuildWork work, std::string name, std::atomic<bool>& busy, BuildJobBody body);
  // A session job whose starter took `busy` itself and handed it to `body`
  // (the restore, which finds its session on the way).
  void start_taken_job(const SessionWork& work, std::string name, platform::ThreadBody body);

  // A cycle: runs until the process ends or the runner stops; it waits
  // between its rounds on cycle_stop(), never in a plain sleep.
  void start_cycle(std::string name, platform::ThreadBody body);
  CycleStop cycle_stop() { return CycleStop(*this); }

  // Takes `busy` as soon as the job that holds it ends, trying at least
  // every 100 ms; nothing after `limit`, when `give_up` (asked before each
  // try) says so, or at once when the runner stops.
  std::optional<platform::BusyGuard> take_when_free(std::atomic<bool>& busy,
                                                    std::chrono::milliseconds limit,
                                                    const std::function<bool()>& give_up = {});

  // Waits until every thread but the cycles has ended.
  void wait_until_idle();
  // The same for at most `limit`; false when one still runs then.
  bool wait_until_idle(std::chrono::milliseconds limit);
  // Waits until no job runs; the one-shot threads beside the jobs (the
  // game's exit watch, a pairing) may go on.
  void wait_for_jobs();
  // The same for at most `limit`; false when a job still runs then.
  bool wait_for_jobs(std::chrono::milliseconds limit);
  // Waits until the one-shot threads beside the jobs have ended; the jobs
  // may go on.
  void wait_for_threads();
  // Waits until exactly `count` threads wait in take_when_free.
  void wait_for_flag_waiters(std::size_t count);

  // Wakes the cycles; nothing new starts. Does not wait: a launcher that
  // ends does not wait for a job still on the network.
  void request_stop();
  // request_stop(), then waits for every thread.
  void stop();

  // Threads started and not yet ended, cycles included.
  std::size_t live_threads() const;
  bool stopping() const;

 private:
  friend class CycleStop;
  // The threads and their counts behind the runner's one lock, kept out of
  // this header: every source that names the launcher's state reads it.
  struct State;
  bool launch(std::string name, ThreadKind kind, platform::ThreadBody body);
  void ended(std::uint64_t id);

  const std::unique_ptr<State> state_;
};

}  // namespace launcher
