/*
 * Records what the engine asks of its diagnostics, pointer, power and clock ports as text in
 * public vectors, and gives it a screen of fixed size whose drawing calls do nothing. Nothing here
 * locks. PointerLog's clock moves only when the engine calls Sleep, so the order of its log lines
 * and the ticks the engine reads stay in step.
 */
#pragma once
// Fakes of the ports the engine uses, recording what it asks of them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ports/clock.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/pointer.h"
#include "platform/ports/screen.h"

namespace wb::engine::testing {

class RecordingDiagnostics : public platform::Diagnostics {
 public:
  void DebugLine(std::string_view text) override { lines.emplace_back(text); }
  void StandardOutput(std::string_view text) override { standardOutput.emplace_back(text); }
  // Needs an exact whole-line match; a line that merely contains the text does not count.
  bool Logged(std::string_view text) const {
    for (const auto& line : lines)
      if (line == text) return true;
    return false;
  }
  std::vector<std::string> lines;
  std::vector<std::string> standardOutput;
};

class FixedScreen : public platform::Screen {
 public:
  FixedScreen(int32_t width, int32_t height) : size_{width, height} {}
  platform::ScreenSize PrimarySize() override { return size_; }
  void DrawCircle(int32_t, int32_t, int32_t, uint32_t) override {}
  void RepaintAll() override {}

 private:
  platform::ScreenSize size_;
};

// One line per call, in the order the engine made them, e.g.
// "move 3200,6400", "left down", "sleep 5", "awake 1".
class PointerLog : public platform::Pointer, public platform::Power, public platform::Clock {
 public:
  // The switch matches the whole flag word, so any combination other than an absolute move or a
  // single button is logged as "flags N" with the decimal value.
  void MouseEvent(uint32_t flags, int32_t dx, int32_t dy) override {
    switch (flags) {
      case platform::kMouseMove | platform::kMouseAbsolute:
        calls.push_back("move " + std::to_string(dx) + "," + std::to_string(dy));
        return;
      case platform::kMouseLeftDown: calls.push_back(Button("left down", dx, dy)); return;
      case platform::kMouseLeftUp: calls.push_back(Button("left up", dx, dy)); return;
      case platform::kMouseRightDown: calls.push_back(Button("right down", dx, dy)); return;
      case platform::kMouseRightUp: calls.push_back(Button("right up", dx, dy)); return;
      default: calls.push_back("flags " + std::to_string(flags)); return;
    }
  }
  void SetThreadExecutionState(uint32_t flags) override { calls.push_back("awake " + std::to_string(flags)); }
  // Returns the virtual time that only Sleep advances; after Sleep(5) from 0 it returns 5 and the
  // log ends with "sleep 5".
  uint32_t TickCount() override { return now; }
  void Sleep(uint32_t ms) override {
    now += ms;
    calls.push_back("sleep " + std::to_string(ms));
  }
  std::unique_ptr<platform::Event> CreateEvent(bool, bool) override { return nullptr; }

  std::vector<std::string> calls;
  // Virtual milliseconds since the log was made; being uint32_t, it wraps past its maximum.
  uint32_t now = 0;

 private:
  // For example, (1, 1) gives "left down" and (0, 2) gives "left down 0,2".
  static std::string Button(const char* name, int32_t dx, int32_t dy) {
    // Buttons always carry (1, 1); anything else shows in the text.
    return dx == 1 && dy == 1 ? name : std::string(name) + " " + std::to_string(dx) + "," + std::to_string(dy);
  }
};

}  // namespace wb::engine::testing
