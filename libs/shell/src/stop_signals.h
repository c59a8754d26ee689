#pragma once

// The window's side of the stop signals (shell/stop_signals.h): the end of
// the pipe that a caught signal writes a byte into.

namespace shell {

// For one run of the window's loop: catches the signals for the loop's
// length when the program did not keep them for its life, and puts back
// what the program had before once the loop is over.
class LoopStopSignals {
 public:
  LoopStopSignals();
  ~LoopStopSignals();
  LoopStopSignals(const LoopStopSignals&) = delete;
  LoopStopSignals& operator=(const LoopStopSignals&) = delete;

  // Readable while a signal has come and has not been taken; -1 when the
  // signals could not be caught (the window then closes only by its own
  // ways).
  int fd() const;
  // Empties the pipe: the signals that came are taken.
  static void take();

 private:
  bool caught_here_ = false;
};

}  // namespace shell
