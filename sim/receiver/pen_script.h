#pragma once
// What a person does at the board, as timed pen actions: press, move, lift,
// hold, tap, the three-flash gesture, touching every calibration target in
// turn; plus stray light and pulling the plug. A script compiles into a
// timeline that the board asks "where is the pen at time t?".
//
// Text form (one action a line, '#' starts a comment, times in ms, positions
// in screen pixels):
//   screen W H                      screen size for `targets` (default 1024 768)
//   wait MS                         pen off the board for MS
//   press X Y                       pen down at (X, Y)
//   move X Y MS                     pen moves in a straight line to (X, Y) over MS
//   hold MS                         pen stays where it is for MS
//   lift                            pen up
//   tap X Y [DOWN_MS]               press, hold DOWN_MS (default 100), lift
//   flash X Y [FLASH_MS GAP_MS]     three short flashes at (X, Y): the right-click gesture
//                                   (defaults 25 and 25 ms: 2-3 samples each at 100 Hz)
//   targets NX NY SIDESPACE [DWELL_MS GAP_MS]
//                                   touch each target of an NX x NY layout in row order,
//                                   DWELL_MS on each (default 800), GAP_MS off between (800)
//   stray X Y                       stray light appears at (X, Y) until a background detect
//   unplug                          the receiver is removed
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wb::receiver {

using BoardTime = uint64_t;  // milliseconds

struct ScreenPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Screen pixel positions of the calibration targets, row by row, laid out as
// the drivers lay them out: the outer targets 1 / (count * sideSpace) of the
// screen in from each edge, the others evenly between.
std::vector<ScreenPoint> TargetPositions(int refNx, int refNy, int sideSpace, int screenWidth, int screenHeight);

// The pen over time: a sorted list of stretches during which the pen is on
// the board, moving linearly from `from` to `to`.
struct PenStroke {
  BoardTime start = 0;
  BoardTime end = 0;
  ScreenPoint from;
  ScreenPoint to;
};

struct StrayLightEvent {
  BoardTime at = 0;
  ScreenPoint where;
};

struct PenTimeline {
  std::vector<PenStroke> strokes;
  std::vector<StrayLightEvent> strayLight;
  std::optional<BoardTime> unplugAt;
  BoardTime end = 0;                    // time of the last action
  std::optional<ScreenPoint> penAtEnd;  // the pen stays down here after the end

  std::optional<ScreenPoint> PenAt(BoardTime t) const;
};

class PenScript {
 public:
  PenScript& Screen(int width, int height);
  PenScript& Wait(BoardTime ms);
  PenScript& Press(double x, double y);
  PenScript& MoveTo(double x, double y, BoardTime ms);
  PenScript& Hold(BoardTime ms);
  PenScript& Lift();
  PenScript& Tap(double x, double y, BoardTime downMs = 100);
  PenScript& ThreeFlash(double x, double y, BoardTime flashMs = 25, BoardTime gapMs = 25);
  PenScript& TouchTargets(int refNx, int refNy, int sideSpace, BoardTime dwellMs = 800, BoardTime gapMs = 800);
  PenScript& StrayLight(double x, double y);
  PenScript& Unplug();

  BoardTime Now() const { return now_; }
  PenTimeline Build() const;

 private:
  void Advance(BoardTime ms);

  PenTimeline timeline_;
  BoardTime now_ = 0;
  bool down_ = false;
  ScreenPoint position_;
  int screenWidth_ = 1024;
  int screenHeight_ = 768;
};

// A person answering one calibration target: 300 ms after it appears, a
// 400 ms touch on its centre.
PenTimeline TouchOnTarget(double x, double y);

struct ParsedScript {
  std::optional<PenTimeline> timeline;
  std::string error;  // "line N: ..." when timeline is empty
};
ParsedScript ParsePenScript(const std::string& text);

}  // namespace wb::receiver
