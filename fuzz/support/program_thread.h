#pragma once
// A program's blocking entry (a driver's main function) on a thread of its
// own that runs only while the fuzzer's thread waits for it: the fuzzer hands
// it an input and waits until the program has used the input up (it then
// waits, where it stands, for the next input) or has ended. The program's
// state carries over from input to input as on a running PC, and an input
// returns as soon as its bytes are read, without the program's start-up
// (tens of milliseconds here: the engine's tables alone are some 25 MB).
// Only one of the two threads runs at any time, so a sequence of inputs
// always meets the program in the same way.
#include <fuzzer/FuzzedDataProvider.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "fuzz/support/quiet_ports.h"

namespace wb::fuzz {

class ProgramThread {
 public:
  explicit ProgramThread(std::function<void()> program)
      : thread_([this, program = std::move(program)] {
          Await(Turn::kProgram);
          try {
            program();
          } catch (const ProcessEnded& end) {
            exitCode_ = end.exitCode;
          }
          std::lock_guard lock(mutex_);
          ended_ = true;
          turn_ = Turn::kFuzzer;
          changed_.notify_all();
        }) {}

  ~ProgramThread() {
    // Only a program that ended is let go (a waiting one would wait for ever).
    if (thread_.joinable()) thread_.join();
  }
  ProgramThread(const ProgramThread&) = delete;
  ProgramThread& operator=(const ProgramThread&) = delete;

  // Fuzzer side: runs the program on `input` until it wants more or ended.
  // False once the program has ended.
  bool Run(FuzzedDataProvider& input) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return false;
      input_ = &input;
      turn_ = Turn::kProgram;
      changed_.notify_all();
    }
    Await(Turn::kFuzzer);
    std::lock_guard lock(mutex_);
    return !ended_;
  }

  // Program side, when the current input is used up: waits for the next one.
  FuzzedDataProvider& NextInput() {
    {
      std::lock_guard lock(mutex_);
      turn_ = Turn::kFuzzer;
      changed_.notify_all();
    }
    Await(Turn::kProgram);
    return *input_;
  }

  FuzzedDataProvider& CurrentInput() { return *input_; }
  bool Ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // The code the program's process exit carried, once it ended that way.
  std::optional<int> ExitCode() {
    std::lock_guard lock(mutex_);
    return exitCode_;
  }

 private:
  enum class Turn { kFuzzer, kProgram };

  void Await(Turn turn) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return turn_ == turn; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Turn turn_ = Turn::kFuzzer;
  bool ended_ = false;
  std::optional<int> exitCode_;
  FuzzedDataProvider* input_ = nullptr;
  std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace wb::fuzz
