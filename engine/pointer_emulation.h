#pragma once
// Turns the stream of light and dark samples into pointer input: the pen as
// the left button (mode A), press and hold for a right click (mode B), or a
// three-flash gesture for a right click (mode C). The shared block's flags
// choose the mode for every sample.
#include <array>
#include <cstdint>

#include "engine/reference_grid.h"
#include "platform/ports/clock.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/pointer.h"
#include "shared/shared_block.h"

namespace wb::engine {

struct PointerPorts {
  platform::Pointer& pointer;
  platform::Power& power;
  platform::Clock& clock;
  platform::Diagnostics& diagnostics;
};

// Whether the driver asks the system to stay awake while the pen writes
// (ZelvoHID does, ZelvoCom never calls SetThreadExecutionState).
enum class SystemWake { kKeepAwakeWhileWriting, kLeaveAlone };

struct PenPoint {
  double X = 0;
  double Y = 0;
};

// mouse_event sequences in absolute pointer units.
class PointerOutput {
 public:
  PointerOutput(PointerPorts ports, const ReferenceGrid& grid, SystemWake wake)
      : ports_(ports), grid_(grid), wake_(wake) {}

  void Move(PenPoint point);
  void LeftDown();
  void LeftUp();
  void LeftClick(PenPoint point);  // move, down, 5 ms, up
  void RightClick(PenPoint point);
  void Pause();  // the 5 ms between button events
  void KeepSystemAwake();
  platform::Diagnostics& Diagnostics() { return ports_.diagnostics; }

 private:
  PointerPorts ports_;
  const ReferenceGrid& grid_;
  SystemWake wake_;
};

// Every stroke acts from its second light sample on, at the mean of each
// sample and the one before it.
class SampleSmoother {
 public:
  enum class Kind { kFirst, kFollowOn };
  Kind Light(PenPoint& point);
  void Dark() { havePrevious_ = false; }

 private:
  bool havePrevious_ = false;
  PenPoint previous_;
};

struct PressRecord {
  PenPoint point;
  uint32_t counter = 0;
};

// The release check of modes A and B: two quick taps that land a little
// apart yield an extra click at the second tap.
struct PressHistory {
  PressRecord current;
  PressRecord previous;
  void Press(PenPoint point, uint32_t counter) {
    previous = current;
    current = {point, counter};
  }
  void TapAssist(PointerOutput& output, uint32_t counter) const;
};

// Mode A; also the tracking half of mode C.
class PenAsLeftButton {
 public:
  enum class State { kPenUp, kPenDown };
  static const char* StateToStr(State state);

  explicit PenAsLeftButton(PointerOutput& output) : output_(output) {}
  void LightStep(PenPoint point, uint32_t counter);  // LightStepA
  void DarkStep(uint32_t counter);                   // DarkStepA
  State CurrentState() const { return state_; }

 private:
  enum class Event { kFirstLight, kFollowOnLight, kDark };
  static const char* EventToStr(Event event);
  void Handle(Event event, PenPoint point, uint32_t counter);
  void OnPenUp(Event event, PenPoint point, uint32_t counter);
  void OnPenDown(Event event, PenPoint point, uint32_t counter);

  PointerOutput& output_;
  State state_ = State::kPenUp;
  SampleSmoother smoother_;
  PenPoint lastSent_;
  PressHistory presses_;
};

// Mode B. A stroke starts undecided; leaving a small box around the press
// point makes it a drag, holding still long enough a right click. After the
// pen lifts, the stroke's state stays until the next dark or first sample
// clears it; after a right click every light sample until then is ignored.
class HoldForRightClick {
 public:
  enum class State {
    kAway,                // no stroke: the pen is up and the last stroke cleared
    kUndecided,           // in a stroke, still inside the box and not held long enough
    kDragging,            // in a stroke that left the box: the left button is down
    kDragReleased,        // a drag ended; cleared by the next dark or first sample
    kRightClicked,        // in a stroke held for a right click: the stroke is ignored
    kRightClickReleased,  // that stroke ended; light ignored until a dark sample clears it
  };
  static const char* StateToStr(State state);

  explicit HoldForRightClick(PointerOutput& output) : output_(output) {}
  void LightStep(PenPoint point, uint32_t counter);
  void DarkStep(uint32_t counter);
  State CurrentState() const { return state_; }

 private:
  static constexpr int kStrokeCapacity = 104;
  enum class Event { kFirstLight, kFollowOnLight, kDark };
  void Handle(Event event, PenPoint point, uint32_t counter);
  void OnAway(Event event, PenPoint point, uint32_t counter);
  void OnUndecided(Event event, PenPoint point, uint32_t counter);
  void OnDragging(Event event, PenPoint point, uint32_t counter);
  void OnDragReleased(Event event, PenPoint point, uint32_t counter);
  void OnRightClicked(Event event, uint32_t counter);
  void OnRightClickReleased(Event event);

  // The stroke's first follow-on sample: the press it starts.
  void StartStroke(PenPoint point, uint32_t counter);
  // A sample of an undecided stroke: drag, right click or neither yet.
  void Decide(PenPoint point, uint32_t counter, bool firstOfStroke);
  void FollowDrag(PenPoint point);
  void ReplayStrokeStart();
  // Back to no stroke at all: a stroke's leftovers are dropped.
  void Clear();

  PointerOutput& output_;
  SampleSmoother smoother_;
  State state_ = State::kAway;
  PenPoint lastSent_;
  PressHistory presses_;
  std::array<PenPoint, kStrokeCapacity> stroke_{};
  int strokeCount_ = 0;
};

// Mode C.
class ThreeFlashGesture {
 public:
  enum class State {
    kIdle = 1,
    kFirstFlash = 2,
    kFirstGap = 3,
    kSecondFlash = 4,
    kTracking = 5,
    kAfterGesture = 6,
    kSecondGap = 7,
    kThirdFlash = 8,
  };
  static const char* StateToStr(State state);

  ThreeFlashGesture(PointerOutput& output, PenAsLeftButton& tracking) : output_(output), tracking_(tracking) {}
  void Step(bool light, PenPoint point, uint32_t counter);
  State CurrentState() const { return state_; }

 private:
  static constexpr int kFlashCapacity = 8;
  struct Flash {
    std::array<PenPoint, kFlashCapacity> points{};
    int count = 0;
    void Start(PenPoint point) { points[0] = point, count = 1; }
    void Append(PenPoint point) {
      if (count < kFlashCapacity) points[count++] = point;
    }
  };
  struct Extents {
    double maxX = 0, minX = 0, maxY = 0, minY = 0;
    void Reset(PenPoint point) { maxX = minX = point.X, maxY = minY = point.Y; }
    void Widen(PenPoint point);
  };

  void OnIdle(bool light, PenPoint point, uint32_t counter);
  void OnFirstFlash(bool light, PenPoint point, uint32_t counter);
  void OnFirstGap(bool light, PenPoint point, uint32_t counter);
  void OnSecondFlash(bool light, PenPoint point, uint32_t counter);
  void OnSecondGap(bool light, PenPoint point, uint32_t counter);
  void OnThirdFlash(bool light, PenPoint point, uint32_t counter);
  void OnAfterGesture();
  void OnTracking(bool light, PenPoint point, uint32_t counter);
  // Appends to a flash; false when the flash is too long or too wide.
  bool Grow(Flash& flash, PenPoint point);
  void StartFlash(Flash& flash, PenPoint point);
  void Replay(const Flash& flash, uint32_t counter);

  PointerOutput& output_;
  PenAsLeftButton& tracking_;
  State state_ = State::kIdle;
  Flash flashA_, flashB_, flashC_;
  int flashLength_ = 0;
  int gap_ = 0;
  int secondGap_ = 0;
  int ignored_ = 0;
  Extents extents_;
};

class PointerEmulator {
 public:
  PointerEmulator(PointerPorts ports, const ReferenceGrid& grid, const shared::SharedBlock& sharedBlock,
                  SystemWake wake);
  PointerEmulator(const PointerEmulator&) = delete;
  PointerEmulator& operator=(const PointerEmulator&) = delete;

  // One sample: light with its screen position, or dark. `counter` is the
  // intake's sample counter.
  void PointerStep(bool light, double X, double Y, uint32_t counter);

  PenAsLeftButton& ModeA() { return modeA_; }
  HoldForRightClick& ModeB() { return modeB_; }
  ThreeFlashGesture& ModeC() { return modeC_; }

 private:
  enum class Mode : char { kNone = '-', kA = 'A', kB = 'B', kC = 'C' };
  Mode ModeFromBlock() const;
  void Step(Mode mode, bool light, PenPoint point, uint32_t counter);

  const shared::SharedBlock& sharedBlock_;
  Mode lastMode_ = Mode::kNone;
  PointerOutput output_;
  PenAsLeftButton modeA_;
  HoldForRightClick modeB_;
  ThreeFlashGesture modeC_;
};

}  // namespace wb::engine
