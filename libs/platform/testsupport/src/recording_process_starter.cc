/*
 * Records what it is asked to start and hands out children that end as the test has set. Each
 * child copies the exit status at its start, so a later change does not reach it. The gate is
 * shared by the starter and its children and has its own mutex, so a child blocked in wait() does
 * not hold up start().
 */
#include "platform/testsupport/recording_process_starter.h"

#include <condition_variable>
#include <utility>

namespace platform {

struct RecordingProcessStarter::Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool held = false;
};

namespace {

class RecordedChild final : public ChildProcess {
 public:
  RecordedChild(pid_t pid, ExitStatus status, std::shared_ptr<RecordingProcessStarter::Gate> gate)
      : pid_(pid), status_(status), gate_(std::move(gate)) {}
  pid_t id() const override { return pid_; }
  base::Result<ExitStatus, OsError> wait() override {
    std::unique_lock lock(gate_->mutex);
    // The condition is checked again after each wake-up, and an open gate lets wait() return at
    // once.
    gate_->opened.wait(lock, [&] { return !gate_->held; });
    return status_;
  }

 private:
  pid_t pid_;
  ExitStatus status_;
  std::shared_ptr<RecordingProcessStarter::Gate> gate_;
};

}  // namespace

RecordingProcessStarter::RecordingProcessStarter() : gate_(std::make_shared<Gate>()) {}

base::Result<std::unique_ptr<ChildProcess>, OsError> RecordingProcessStarter::start(
    const ProcessSpec& spec) {
  std::lock_guard lock(mutex_);
  // Recorded before the failure check, so failed attempts show up in started() too; they use up no
  // process id.
  started_.push_back(spec);
  if (failure_) return base::fail(*failure_);
  return std::unique_ptr<ChildProcess>(
      std::make_unique<RecordedChild>(next_id_++, exit_status_, gate_));
}

void RecordingProcessStarter::fail_with(OsError error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void RecordingProcessStarter::succeed_again() {
  std::lock_guard lock(mutex_);
  failure_.reset();
}

void RecordingProcessStarter::hold_exits() {
  std::lock_guard lock(gate_->mutex);
  // Also holds children that were started earlier, if they have not been waited for yet.
  gate_->held = true;
}

void RecordingProcessStarter::release_exits() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->held = false;
  }
  // Wakes all waiters, as several children may be blocked on the one gate.
  gate_->opened.notify_all();
}

void RecordingProcessStarter::set_exit_status(ExitStatus status) {
  std::lock_guard lock(mutex_);
  exit_status_ = status;
}

std::vector<ProcessSpec> RecordingProcessStarter::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

}  // namespace platform
