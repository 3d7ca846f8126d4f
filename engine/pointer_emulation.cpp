/*
 * Turns each light or dark pen sample into mouse events through three state machines, one per
 * mode; PointerEmulator picks the machine from the shared block's flags on every sample. All three
 * write through one PointerOutput, which scales pixel positions to absolute pointer units and
 * pauses between button events. Modes A and B smooth positions with a SampleSmoother and record
 * each press in a PressHistory, whose tap assist runs at release. Mode C keeps no pen state of its
 * own: it buffers short flashes and, when they do not form its gesture, replays them into the
 * emulator's mode A object, so modes A and C share one pen state.
 */
#include "engine/pointer_emulation.h"

#include <algorithm>
#include <cmath>

#include "shared/debug_log.h"

namespace wb::engine {
namespace {

// The clock sleep between a button's down and up in both clicks, and between the move and the
// press that start a mode B drag.
constexpr uint32_t kButtonPauseMs = 5;
// Small jitter of a held pen is not sent.
constexpr double kMoveThreshold = 3.0;
// Tap assist: a second press within 25 samples, a little apart.
constexpr uint32_t kTapWindowSamples = 25;
// A stroke that leaves this box is a drag; a flash must stay inside it.
constexpr double kBoxX = 8.0;
constexpr double kBoxY = 6.0;
// Mode B: a stroke still inside the box more than 30 samples after its press becomes a right
// click.
constexpr uint32_t kHoldSamples = 30;
// Mode C: a flash of more than 4 light samples, or a run of more than 4 dark samples between
// flashes, breaks the gesture.
constexpr int kFlashMaxLength = 4;
constexpr int kGapMaxLength = 4;
// After a gesture, OnAfterGesture drops 21 samples whatever they are; the 22nd is handled in the
// idle state.
constexpr int kIgnoreAfterGesture = 20;

// Clamping before the cast keeps the product inside the int32 range, e.g. 1e10 becomes 2147483647.
int32_t PointerUnits(double pixels, double unitsPerPixel) {
  return static_cast<int32_t>(std::clamp(pixels * unitsPerPixel, -2147483648.0, 2147483647.0));
}

// Manhattan distance: (0,0) to (2,1) gives 3, which already meets kMoveThreshold.
double Travel(PenPoint from, PenPoint to) { return std::fabs(to.Y - from.Y) + std::fabs(to.X - from.X); }

}  // namespace

// ---- output -------------------------------------------------------------------

void PointerOutput::Move(PenPoint point) {
  // Each axis is multiplied by its own grid factor, and the absolute flag makes the event a
  // position rather than a relative step.
  ports_.pointer.MouseEvent(platform::kMouseMove | platform::kMouseAbsolute, PointerUnits(point.X, grid_.pointerX),
                            PointerUnits(point.Y, grid_.pointerY));
}
// Without the move flag the coordinates are not used, so the button acts where the last Move put
// the pointer.
void PointerOutput::LeftDown() { ports_.pointer.MouseEvent(platform::kMouseLeftDown, 1, 1); }
void PointerOutput::LeftUp() { ports_.pointer.MouseEvent(platform::kMouseLeftUp, 1, 1); }
void PointerOutput::Pause() { ports_.clock.Sleep(kButtonPauseMs); }

// The move comes first so that the click lands at `point`.
void PointerOutput::LeftClick(PenPoint point) {
  Move(point);
  LeftDown();
  Pause();
  LeftUp();
}

void PointerOutput::RightClick(PenPoint point) {
  Move(point);
  ports_.pointer.MouseEvent(platform::kMouseRightDown, 1, 1);
  Pause();
  ports_.pointer.MouseEvent(platform::kMouseRightUp, 1, 1);
}

// Called when a stroke starts; with kLeaveAlone nothing is sent.
void PointerOutput::KeepSystemAwake() {
  if (wake_ == SystemWake::kKeepAwakeWhileWriting) ports_.power.SetThreadExecutionState(platform::kEsSystemRequired);
}

// ---- shared pieces ------------------------------------------------------------

SampleSmoother::Kind SampleSmoother::Light(PenPoint& point) {
  // The raw sample is kept so the next average uses it, not the averaged one: raw (0,0), (4,2),
  // (6,6) give (0,0) as kFirst, then (2,1), then (5,4).
  const PenPoint raw = point;
  Kind kind = Kind::kFirst;
  if (havePrevious_) {
    point = {(point.X + previous_.X) * 0.5, (point.Y + previous_.Y) * 0.5};
    kind = Kind::kFollowOn;
  }
  havePrevious_ = true;
  previous_ = raw;
  return kind;
}

void PressHistory::TapAssist(PointerOutput& output, uint32_t counter) const {
  // The unsigned difference stays right across a wrap of the counter; taps 25 or more samples
  // apart get no assist.
  if (counter - previous.counter >= kTapWindowSamples) return;
  const double dX = current.point.X - previous.point.X;
  const double dY = current.point.Y - previous.point.Y;
  // The 0.5 offset makes the test lopsided: an axis counts as apart when its step is over 2 or
  // under -3, e.g. dX = 3 passes but dX = -3 does not, and both steps must also stay inside the 8
  // by 6 box.
  const bool apart = std::fabs(dX + 0.5) > 2.5 || std::fabs(dY + 0.5) > 2.5;
  if (apart && std::fabs(dX) < kBoxX && std::fabs(dY) < kBoxY) output.LeftClick(current.point);
}

// ---- mode A ---------------------------------------------------------------------

const char* PenAsLeftButton::StateToStr(State state) {
  switch (state) {
    case State::kPenUp: return "pen-up";
    case State::kPenDown: return "pen-down";
  }
  return "invalid";
}

const char* PenAsLeftButton::EventToStr(Event event) {
  switch (event) {
    case Event::kFirstLight: return "first-light";
    case Event::kFollowOnLight: return "follow-on-light";
    case Event::kDark: return "dark";
  }
  return "invalid";
}

// The smoother may replace `point` with its average before Handle sees it, so the state machine
// only ever gets smoothed positions.
void PenAsLeftButton::LightStep(PenPoint point, uint32_t counter) {
  const auto kind = smoother_.Light(point);
  Handle(kind == SampleSmoother::Kind::kFirst ? Event::kFirstLight : Event::kFollowOnLight, point, counter);
}

void PenAsLeftButton::DarkStep(uint32_t counter) {
  smoother_.Dark();
  Handle(Event::kDark, {}, counter);
}

// Both cases return, so the log is reached only for a state value outside the enum.
void PenAsLeftButton::Handle(Event event, PenPoint point, uint32_t counter) {
  switch (state_) {
    case State::kPenUp: OnPenUp(event, point, counter); return;
    case State::kPenDown: OnPenDown(event, point, counter); return;
  }
  LogDebug(output_.Diagnostics(), "pointer A: %s in state %s ignored", EventToStr(event), StateToStr(state_));
}

// A first light sample does not press: the button goes down at the second, smoothed sample, which
// is also recorded for tap assist.
void PenAsLeftButton::OnPenUp(Event event, PenPoint point, uint32_t counter) {
  switch (event) {
    case Event::kFirstLight:
    case Event::kDark: return;
    case Event::kFollowOnLight:
      presses_.Press(point, counter);
      output_.Move(point);
      output_.LeftDown();
      lastSent_ = point;
      output_.KeepSystemAwake();
      state_ = State::kPenDown;
      return;
  }
}

// A first light sample here means the stroke broke without a dark one, so it releases just like a
// dark sample, and tap assist then compares this press with the one before.
void PenAsLeftButton::OnPenDown(Event event, PenPoint point, uint32_t counter) {
  switch (event) {
    case Event::kFirstLight:
    case Event::kDark:
      output_.LeftUp();
      presses_.TapAssist(output_, counter);
      state_ = State::kPenUp;
      return;
    case Event::kFollowOnLight:
      // lastSent_ changes only when a move is sent, so slow drift adds up until its total travel
      // from the last sent point reaches 3.
      if (Travel(lastSent_, point) >= kMoveThreshold) {
        output_.Move(point);
        lastSent_ = point;
      }
      return;
  }
}

// ---- mode B ---------------------------------------------------------------------

const char* HoldForRightClick::StateToStr(State state) {
  switch (state) {
    case State::kAway: return "away";
    case State::kUndecided: return "undecided";
    case State::kDragging: return "dragging";
    case State::kDragReleased: return "drag-released";
    case State::kRightClicked: return "right-clicked";
    case State::kRightClickReleased: return "right-click-released";
  }
  return "invalid";
}

void HoldForRightClick::LightStep(PenPoint point, uint32_t counter) {
  // The rest of a stroke that made a right click is ignored whole, before
  // the smoother sees it.
  if (state_ == State::kRightClicked || state_ == State::kRightClickReleased) {
    return Handle(Event::kFollowOnLight, point, counter);
  }
  // A first sample ends a stroke like a dark one, but keeps the smoother's
  // sample so that the next light sample follows on from it.
  const bool first = smoother_.Light(point) == SampleSmoother::Kind::kFirst;
  Handle(first ? Event::kFirstLight : Event::kFollowOnLight, point, counter);
}

void HoldForRightClick::DarkStep(uint32_t counter) {
  smoother_.Dark();
  Handle(Event::kDark, PenPoint{}, counter);
}

void HoldForRightClick::Handle(Event event, PenPoint point, uint32_t counter) {
  switch (state_) {
    case State::kAway: return OnAway(event, point, counter);
    case State::kUndecided: return OnUndecided(event, point, counter);
    case State::kDragging: return OnDragging(event, point, counter);
    case State::kDragReleased: return OnDragReleased(event, point, counter);
    case State::kRightClicked: return OnRightClicked(event, counter);
    case State::kRightClickReleased: return OnRightClickReleased(event);
  }
  LogDebug(output_.Diagnostics(), "pointer B: sample in state %s ignored", StateToStr(state_));
}

// A stroke starts at its first follow-on sample; strokeCount_ is 0 on every path into kAway, so
// Decide stores that sample as stroke_[0], the press point.
void HoldForRightClick::OnAway(Event event, PenPoint point, uint32_t counter) {
  if (event != Event::kFollowOnLight) return Clear();
  StartStroke(point, counter);
  state_ = State::kUndecided;
  Decide(point, counter, /*firstOfStroke=*/true);
}

// The stroke ended still undecided, so it is sent as a whole left tap only now, after the pen
// lifted.
void HoldForRightClick::OnUndecided(Event event, PenPoint point, uint32_t counter) {
  if (event == Event::kFollowOnLight) return Decide(point, counter, /*firstOfStroke=*/false);
  ReplayStrokeStart();  // a tap, with its path
  presses_.TapAssist(output_, counter);
  state_ = State::kAway;
}

// The state stays kDragReleased so a follow-on sample after a mode switch can resume the drag; a
// dark or first sample clears it.
void HoldForRightClick::OnDragging(Event event, PenPoint point, uint32_t counter) {
  if (event == Event::kFollowOnLight) return FollowDrag(point);
  output_.LeftUp();
  presses_.TapAssist(output_, counter);
  state_ = State::kDragReleased;
}

void HoldForRightClick::OnDragReleased(Event event, PenPoint point, uint32_t counter) {
  if (event != Event::kFollowOnLight) return Clear();
  // Only a mode switch brings a follow-on sample here: it goes on dragging.
  StartStroke(point, counter);
  state_ = State::kDragging;
  FollowDrag(point);
}

// LightStep routes every light sample of this stroke here as follow-on, so only a dark sample
// moves on; tap assist runs with no button held.
void HoldForRightClick::OnRightClicked(Event event, uint32_t counter) {
  if (event != Event::kDark) return;
  presses_.TapAssist(output_, counter);  // no button: the click is done
  state_ = State::kRightClickReleased;
}

void HoldForRightClick::OnRightClickReleased(Event event) {
  if (event == Event::kDark) Clear();
}

void HoldForRightClick::StartStroke(PenPoint point, uint32_t counter) {
  presses_.Press(point, counter);
  output_.KeepSystemAwake();
}

// Samples past the 104-point buffer are still tested but not stored. The box is measured from the
// press point: a press at (100,100) and a sample at (109,100) give |dX| = 9 > 8, a drag. A press
// at counter 100 still inside the box at counter 131 gives 31 > 30, a right click at the press
// point.
void HoldForRightClick::Decide(PenPoint point, uint32_t counter, bool firstOfStroke) {
  lastSent_ = point;
  if (strokeCount_ < kStrokeCapacity) stroke_[strokeCount_++] = point;
  const PenPoint pressPoint = stroke_[0];
  if (std::fabs(point.X - pressPoint.X) > kBoxX || std::fabs(point.Y - pressPoint.Y) > kBoxY) {
    // Left the box: a drag from the press point along the buffered path.
    output_.Move(pressPoint);
    output_.Pause();
    output_.LeftDown();
    // The buffered path is replayed with the button down, so the drag starts where the pen first
    // touched.
    for (int n = 1; n < strokeCount_; ++n) output_.Move(stroke_[n]);
    strokeCount_ = 0;
    state_ = State::kDragging;
  } else if (counter - presses_.current.counter > kHoldSamples) {
    output_.RightClick(pressPoint);
    state_ = State::kRightClicked;
  } else if (firstOfStroke) {
    // Only the stroke's first sample moves the pointer; later undecided samples wait in the buffer
    // until the stroke is decided.
    output_.Move(point);
  }
}

void HoldForRightClick::FollowDrag(PenPoint point) {
  if (Travel(lastSent_, point) >= kMoveThreshold) {
    output_.Move(point);
    lastSent_ = point;
  }
}

// Press point, the buffered path and the release are all sent at once, with no pause between the
// down and the first move.
void HoldForRightClick::ReplayStrokeStart() {
  output_.Move(stroke_[0]);
  output_.LeftDown();
  for (int n = 1; n < strokeCount_; ++n) output_.Move(stroke_[n]);
  strokeCount_ = 0;
  output_.LeftUp();
}

void HoldForRightClick::Clear() {
  state_ = State::kAway;
  strokeCount_ = 0;
}

// ---- mode C ---------------------------------------------------------------------

const char* ThreeFlashGesture::StateToStr(State state) {
  switch (state) {
    case State::kIdle: return "idle";
    case State::kFirstFlash: return "first-flash";
    case State::kFirstGap: return "first-gap";
    case State::kSecondFlash: return "second-flash";
    case State::kTracking: return "tracking";
    case State::kAfterGesture: return "after-gesture";
    case State::kSecondGap: return "second-gap";
    case State::kThirdFlash: return "third-flash";
  }
  return "invalid";
}

void ThreeFlashGesture::Extents::Widen(PenPoint point) {
  maxX = std::max(maxX, point.X), minX = std::min(minX, point.X);
  maxY = std::max(maxY, point.Y), minY = std::min(minY, point.Y);
}

// In kAfterGesture the sample's light and position are not used; it only counts toward the ignore
// window.
void ThreeFlashGesture::Step(bool light, PenPoint point, uint32_t counter) {
  switch (state_) {
    case State::kIdle: OnIdle(light, point, counter); return;
    case State::kFirstFlash: OnFirstFlash(light, point, counter); return;
    case State::kFirstGap: OnFirstGap(light, point, counter); return;
    case State::kSecondFlash: OnSecondFlash(light, point, counter); return;
    case State::kTracking: OnTracking(light, point, counter); return;
    case State::kAfterGesture: OnAfterGesture(); return;
    case State::kSecondGap: OnSecondGap(light, point, counter); return;
    case State::kThirdFlash: OnThirdFlash(light, point, counter); return;
  }
  LogDebug(output_.Diagnostics(), "pointer C: sample in state %s ignored", StateToStr(state_));
}

void ThreeFlashGesture::StartFlash(Flash& flash, PenPoint point) {
  flash.Start(point);
  flashLength_ = 1;
}

// flashLength_ keeps counting past the 8 stored points, though a flash longer than 4 already
// fails; e.g. X at 100, 105 and 109 spans 9 > 8 and fails.
bool ThreeFlashGesture::Grow(Flash& flash, PenPoint point) {
  flash.Append(point);
  ++flashLength_;
  extents_.Widen(point);
  return flashLength_ <= kFlashMaxLength && extents_.maxX - extents_.minX <= kBoxX &&
         extents_.maxY - extents_.minY <= kBoxY;
}

// Not a gesture after all: the buffered samples become ordinary tracking.
void ThreeFlashGesture::Replay(const Flash& flash, uint32_t counter) {
  // The state changes before the replay so later samples go to tracking; every buffered point is
  // replayed with the current counter, and mode A presses only at the second replayed point, so a
  // one-point flash makes no press.
  state_ = State::kTracking;
  for (int n = 0; n < flash.count; ++n) tracking_.LightStep(flash.points[n], counter);
}

// Dark samples still reach mode A while idle, so its smoother and button state see the pen lifted.
void ThreeFlashGesture::OnIdle(bool light, PenPoint point, uint32_t counter) {
  if (!light) {
    tracking_.DarkStep(counter);
    return;
  }
  output_.KeepSystemAwake();
  StartFlash(flashA_, point);
  extents_.Reset(point);
  state_ = State::kFirstFlash;
}

// The point that breaks the flash has already been appended, so the replay includes it when there
// is room.
void ThreeFlashGesture::OnFirstFlash(bool light, PenPoint point, uint32_t counter) {
  if (!light) {
    gap_ = 1;
    state_ = State::kFirstGap;
    return;
  }
  if (!Grow(flashA_, point)) Replay(flashA_, counter);
}

// gap_ starts at 1, so four dark samples are tolerated and the fifth breaks; the replay plus the
// dark step give mode A a complete stroke, and the state stays kTracking.
void ThreeFlashGesture::OnFirstGap(bool light, PenPoint point, uint32_t counter) {
  if (light) {
    StartFlash(flashB_, point);
    extents_.Reset(point);
    state_ = State::kSecondFlash;
    return;
  }
  if (++gap_ > kGapMaxLength) {
    Replay(flashA_, counter);
    tracking_.DarkStep(counter);
    LogDebug(output_.Diagnostics(), "Break in L0");
  }
}

// The dark step between the replays makes the two flashes separate strokes in mode A.
void ThreeFlashGesture::OnSecondFlash(bool light, PenPoint point, uint32_t counter) {
  if (!light) {
    secondGap_ = 1;
    state_ = State::kSecondGap;
    return;
  }
  if (!Grow(flashB_, point)) {
    Replay(flashA_, counter);
    tracking_.DarkStep(counter);
    Replay(flashB_, counter);
    LogDebug(output_.Diagnostics(), "Break in H1");
  }
}

void ThreeFlashGesture::OnSecondGap(bool light, PenPoint point, uint32_t counter) {
  if (light) {
    StartFlash(flashC_, point);  // measured inside the second flash's extents
    state_ = State::kThirdFlash;
    return;
  }
  if (++secondGap_ > kGapMaxLength) {
    Replay(flashA_, counter);
    tracking_.DarkStep(counter);
    LogDebug(output_.Diagnostics(), "Break in L1");
  }
}

// A dark sample after the third flash completes the gesture: the right click lands at the first
// flash's first point.
void ThreeFlashGesture::OnThirdFlash(bool light, PenPoint point, uint32_t counter) {
  if (!light) {
    LogDebug(output_.Diagnostics(), "SignK detected");
    output_.RightClick(flashA_.points[0]);
    ignored_ = 0;
    state_ = State::kAfterGesture;
    return;
  }
  if (!Grow(flashC_, point)) {
    Replay(flashA_, counter);
    tracking_.DarkStep(counter);
    Replay(flashB_, counter);
    Replay(flashC_, counter);
    LogDebug(output_.Diagnostics(), "Break in H2");
  }
}

void ThreeFlashGesture::OnAfterGesture() {
  if (++ignored_ > kIgnoreAfterGesture) state_ = State::kIdle;
}

// A dark sample ends the tracked stroke and goes back to idle, so the next light sample opens a
// new candidate flash.
void ThreeFlashGesture::OnTracking(bool light, PenPoint point, uint32_t counter) {
  if (light) {
    tracking_.LightStep(point, counter);
    return;
  }
  tracking_.DarkStep(counter);
  state_ = State::kIdle;
}

// ---- dispatch -------------------------------------------------------------------

PointerEmulator::PointerEmulator(PointerPorts ports, const ReferenceGrid& grid, const shared::SharedBlock& sharedBlock,
                                 SystemWake wake)
    : sharedBlock_(sharedBlock),
      output_(ports, grid, wake),
      modeA_(output_),
      modeB_(output_),
      modeC_(output_, modeA_) {}

// The mode C flag takes precedence over the mode B flag; with neither set the mode is A, so kNone
// is never returned.
PointerEmulator::Mode PointerEmulator::ModeFromBlock() const {
  if (sharedBlock_.ReadWord(shared::offset::kSignKMode) != 0) return Mode::kC;
  if (sharedBlock_.ReadWord(shared::offset::kHoldRightClickMode) != 0) return Mode::kB;
  return Mode::kA;
}

// kNone is only lastMode_'s value before the first sample, and it does nothing.
void PointerEmulator::Step(Mode mode, bool light, PenPoint point, uint32_t counter) {
  switch (mode) {
    case Mode::kC: modeC_.Step(light, point, counter); return;
    case Mode::kB: light ? modeB_.LightStep(point, counter) : modeB_.DarkStep(counter); return;
    case Mode::kA: light ? modeA_.LightStep(point, counter) : modeA_.DarkStep(counter); return;
    case Mode::kNone: return;
  }
}

void PointerEmulator::PointerStep(bool light, double X, double Y, uint32_t counter) {
  const Mode mode = ModeFromBlock();
  if (lastMode_ != Mode::kNone && mode != lastMode_) {
    // The flags changed under a stroke: the mode that pressed a button is the
    // one that lets it go, so it sees the pen lifted before the new one starts.
    LogDebug(output_.Diagnostics(), "pointer mode %c -> %c: stroke ended", static_cast<char>(lastMode_),
             static_cast<char>(mode));
    Step(lastMode_, false, {}, counter);
  }
  // Recorded before stepping, so the next sample compares against the mode that handled this one.
  lastMode_ = mode;
  Step(mode, light, {X, Y}, counter);
}

}  // namespace wb::engine
