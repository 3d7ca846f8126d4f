#pragma once
// The parts of a calibration run both drivers share: the targets in the
// order they are touched, the calibration screen's messages (3034) and the
// dots drawn around each target, and the averaging of the captured samples.
#include <array>
#include <cstdint>
#include <vector>

#include <functional>

#include "engine/reference_grid.h"
#include "engine/sample_path.h"
#include "link/board_commands.h"
#include "link/board_formats.h"
#include "platform/ports/clock.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/pointer.h"
#include "platform/ports/screen.h"
#include "platform/ports/windows.h"
#include "shared/shared_block.h"

namespace wb::engine {

constexpr uint32_t kDotGreen = 65330;  // red 50, green 255, blue 0
constexpr uint32_t kDotBlack = 0;
constexpr int32_t kDotRadius = 6;

struct CalibrationTarget {
  int32_t index = 0;  // k = row * RefNx + column
  int32_t x = 0;      // screen pixels
  int32_t y = 0;
};

// Row by row from the top, each row from the left.
std::vector<CalibrationTarget> TargetsInOrder(const ReferenceGrid& grid);

// The driver's side of what the user sees of a run: it reports the run's
// codes and targets to the tray's calibration window (found once per run)
// and draws the circles straight onto the screen.
class TargetReporter {
 public:
  TargetReporter(platform::Windows& windows, platform::Screen& screen) : windows_(windows), screen_(screen) {}

  // Looks for the window titled "SCWCAL_WINDOW"; dots are drawn when asked
  // for (HW.txt DotOn, or a driver without the tray application).
  void Open(bool drawDots);
  bool HasWindow() const { return window_ != platform::kNoWindow; }
  // Message 3034 with a code (lParam 0) or a target position; nothing
  // without the window.
  void Report(uintptr_t wParam, intptr_t lParam);
  void ShowTarget(const CalibrationTarget& target);
  void MarkCaptured(const CalibrationTarget& target);
  // Repaints the screen, which wipes the dots.
  void Close();

 private:
  platform::Windows& windows_;
  platform::Screen& screen_;
  platform::WindowId window_ = platform::kNoWindow;
  bool drawDots_ = false;
};

// Three raw samples for one target and their mean.
class TargetCapture {
 public:
  static constexpr int kSamples = 3;

  void Restart() { count_ = 0; }
  // Stores one sample; true once all three are in.
  bool Store(double u, double v);
  bool Full() const { return count_ == kSamples; }
  double MeanU() const { return (u_[0] + u_[1] + u_[2]) * 0.3333333333333333; }
  double MeanV() const { return (v_[0] + v_[1] + v_[2]) * 0.3333333333333333; }

 private:
  std::array<double, kSamples> u_{};
  std::array<double, kSamples> v_{};
  int count_ = 0;
};

// How a driver logs the end of a run: the measured grid (a label, every value
// as "%5.2f ", one line per axis), the counts and margin, and the first bytes
// of the block it saves. The two drivers differ only in these texts.
struct RunEndTexts {
  const char* ulLabel;
  const char* vlLabel;
  const char* vlEnd;
  const char* countsFormat;     // RefNx, RefNy, sideSpace
  const char* forSavingFormat;  // the block's first four bytes
};
inline constexpr RunEndTexts kUsbRunEndTexts{"Ul:", "Vl:", "", "refN=%d %d, sideSpace=%d\n",
                                             "For saving: %2x %2x %2x %2x"};
inline constexpr RunEndTexts kSerialRunEndTexts{"\nUl:", "\nVl:", "\n", "\nrefN=%d %d, sideSpace=%d\n",
                                                "For saving: %2x %2x %2x %2x \n"};

// Logs the measured grid and returns it as the calibration block the board keeps.
link::CalibrationBlockBytes RecordMeasuredGrid(const ReferenceGrid& grid, platform::Diagnostics& diagnostics,
                                               const RunEndTexts& texts);

// The end of a run, after the last target: the measured grid goes into the
// board, the tables are built from it, the outline goes back, the screen
// hears the end and the board streams again. Where the drivers differ.
struct RunEndStyle {
  const RunEndTexts& texts;
  // The driver's beep (ZelvoHID waits out a silenced beep, ZelvoCom does not).
  std::function<void(uint32_t frequencyHz, uint32_t durationMs)> beep;
  // ZelvoHID tells the screen every target is in (7) and the end (5) only
  // after the upload; ZelvoCom tells the end before it.
  bool endReportedAfterUpload;
  const char* uploadResultFormat;    // the "UpCal =%d" line with the result
  bool beepsAfterUploadAndTables;    // ZelvoHID's two 800 Hz steps
  bool keepsSystemAwake;             // ZelvoHID asks around the outline upload
  uint32_t pauseAfterOutlineMs;      // ZelvoCom gives the board time with the outline
  bool reportsRunningBeforeRunning;  // ZelvoCom sets preMode 9 before 'r'
  // Told once the new tables and outline are built, before the outline goes out.
  std::function<void()> tablesBuilt = [] {};
};

struct RunEndPorts {
  platform::Clock& clock;
  platform::Diagnostics& diagnostics;
  platform::Power& power;
};

void FinishCalibrationRun(link::BoardCommands& board, const link::BoardFeatures& features, SamplePath& samplePath,
                          shared::SharedBlock& block, TargetReporter& reporter, RunEndPorts ports,
                          const RunEndStyle& style);

}  // namespace wb::engine
