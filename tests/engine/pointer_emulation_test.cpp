/*
 * Drives PointerEmulator through scripted light and dark samples and checks, in order, the
 * pointer, power and clock calls it makes plus the diagnostic lines it writes. The fixture writes
 * two mode flag words into a shared block before the emulator is built. "M" words in a script
 * rewrite those flags mid-run to test what happens to a stroke when the mode changes under it.
 * Each sample carries an increasing counter starting at 1. Two further tests cover the wake
 * setting used for the serial driver and the scaling of pixels to absolute pointer units.
 */
#include "engine/pointer_emulation.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/recording_ports.h"

namespace wb::engine {
namespace {

using testing::PointerLog;
using testing::RecordingDiagnostics;

// A mode here is only a pair of flag words: kA clears both, kB sets the hold-right-click word, and
// kC sets the SignK word, as SetFlags writes them.
enum class Mode { kA, kB, kC };

// Samples as text: "L100,200" a light sample at (100, 200) pixels, "D" a dark
// one, "D*5" / "L100,200*31" repeated, "MB" another process setting the flags
// of mode B. The sample counter starts at 1.
struct Scenario {
  const char* name;
  Mode mode;
  const char* samples;
  std::vector<std::string> calls;  // pointer, power and clock calls in order
  // Defaults to empty, so a scenario that lists no logs expects no diagnostic lines at all.
  std::vector<std::string> logs = {};
};
void PrintTo(const Scenario& c, std::ostream* out) { *out << c.name; }

class PointerScenario : public ::testing::TestWithParam<Scenario> {
 protected:
  // block_ is built over memory_'s storage. This relies on memory_ being declared before block_,
  // so that it is constructed first.
  PointerScenario() : block_(memory_.Memory()) {
    // One pointer unit per pixel keeps the expected moves readable.
    grid_.pointerX = 1.0;
    grid_.pointerY = 1.0;
  }

  void SetFlags(Mode mode) {
    // Both words are written on every call, so switching to one mode clears the other mode's flag.
    block_.WriteWord(shared::offset::kSignKMode, mode == Mode::kC);
    block_.WriteWord(shared::offset::kHoldRightClickMode, mode == Mode::kB);
  }

  void Run(const Scenario& scenario, bool keepSystemAwake = true) {
    // The flags are set before the emulator exists, so its first step already sees the scenario's
    // starting mode.
    SetFlags(scenario.mode);
    // log_ fills three of the port roles, so all of their calls land in one ordered list.
    // keepSystemAwake selects between the two SystemWake settings.
    PointerEmulator emulator({log_, log_, log_, diagnostics_}, grid_, block_,
                             keepSystemAwake ? SystemWake::kKeepAwakeWhileWriting : SystemWake::kLeaveAlone);
    std::istringstream words(scenario.samples);
    std::string word;
    uint32_t counter = 0;
    while (words >> word) {
      // A mode word changes flags only; it consumes no sample and no counter value. 'C' and 'B'
      // pick those modes, and any other letter picks kA.
      if (word[0] == 'M') {
        SetFlags(word[1] == 'C' ? Mode::kC : word[1] == 'B' ? Mode::kB : Mode::kA);
        continue;
      }
      int repeat = 1;
      // For "L100,200*31" the repeat becomes 31 and the word is cut to "L100,200" before its
      // coordinates are parsed.
      if (const auto star = word.find('*'); star != std::string::npos) {
        repeat = std::stoi(word.substr(star + 1));
        word.resize(star);
      }
      double X = 0, Y = 0;
      const bool light = word[0] == 'L';
      // Dark samples keep X = Y = 0; a light word's two doubles are parsed after its letter.
      if (light) std::sscanf(word.c_str() + 1, "%lf,%lf", &X, &Y);
      // Pre-increment gives the first sample counter 1, and each repetition gets its own number.
      for (int n = 0; n < repeat; ++n) emulator.PointerStep(light, X, Y, ++counter);
    }
  }

  shared::PrivateBlock memory_;
  shared::SharedBlock block_;
  ReferenceGrid grid_;
  PointerLog log_;
  RecordingDiagnostics diagnostics_;
};

// The expected calls of scenarios that must send nothing.
const std::vector<std::string> kNone;

const Scenario kScenarios[] = {
    // Mode A
    {"A_single_light_sample_sends_nothing", Mode::kA, "D L100,100 D L200,200 D", kNone},
    {"A_press_moves_above_threshold_release",
     Mode::kA,
     "D L100,100 L102,100 L103,101 L106,100 D",
     {"move 101,100", "left down", "awake 1", "move 104,100", "left up"}},
    {"A_one_pixel_steps_send_every_third",
     Mode::kA,
     "L100,100 L100,100 L101,101 L102,102 L103,103 L104,104 D",
     // smoothed 100, 100.5, 101.5, 102.5, 103.5: |dX| + |dY| reaches 3 at 101.5 and again at 103.5
     {"move 100,100", "left down", "awake 1", "move 101,101", "move 103,103", "left up"}},
    {"A_second_tap_4px_right_gets_extra_click",
     Mode::kA,
     "D L100,100 L100,100 D*18 L104,100 L104,100 D",
     {"move 100,100", "left down", "awake 1", "left up", "move 104,100", "left down", "awake 1", "left up",
      "move 104,100", "left down", "sleep 5", "left up"}},
    {"A_second_tap_8px_right_no_extra_click",
     Mode::kA,
     "D L100,100 L100,100 D*18 L108,100 L108,100 D",
     {"move 100,100", "left down", "awake 1", "left up", "move 108,100", "left down", "awake 1", "left up"}},
    {"A_second_tap_too_late_no_extra_click",
     Mode::kA,
     "D L100,100 L100,100 D*30 L104,100 L104,100 D",
     {"move 100,100", "left down", "awake 1", "left up", "move 104,100", "left down", "awake 1", "left up"}},

    // Mode B
    {"B_hold_31_samples_right_clicks_once",
     Mode::kB,
     "D L200,150 L200,150*40 D L200,150*3 D L200,150 L200,150",
     {"awake 1", "move 200,150", "move 200,150", "right down", "sleep 5", "right up",
      // blocked until a dark sample meets a clear pen flag; then a new stroke
      "awake 1", "move 200,150"}},
    {"B_moving_9px_starts_drag_with_path",
     Mode::kB,
     "D L200,150 L200,150 L205,150 L214,150 L220,150 D",
     {"awake 1", "move 200,150", "move 200,150", "sleep 5", "left down", "move 202,150", "move 209,150", "move 217,150",
      "left up"}},
    {"B_short_tap_replays_path_on_release",
     Mode::kB,
     "D L200,150 L200,150 L202,151 D",
     {"awake 1", "move 200,150", "move 200,150", "left down", "move 201,150", "left up"}},

    // Mode C
    {"C_three_short_flashes_right_click",
     Mode::kC,
     "D L300,300 L301,300 D*2 L300,301 L301,301 D*2 L300,300 L301,300 D*3",
     {"awake 1", "move 300,300", "right down", "sleep 5", "right up"},
     {"SignK detected"}},
    {"C_long_first_flash_is_a_stroke",
     Mode::kC,
     "D L300,300 L301,300 L302,300 L303,300 L304,300 L310,300 D",
     {"awake 1", "move 300,300", "left down", "awake 1", "move 303,300", "move 307,300", "left up"}},
    {"C_long_first_gap_breaks_L0",
     Mode::kC,
     "D L300,300 L300,300 D*5",
     {"awake 1", "move 300,300", "left down", "awake 1", "left up"},
     {"Break in L0"}},
    {"C_wide_second_flash_breaks_H1",
     Mode::kC,
     "D L300,300 L300,300 D L300,300 L320,300",
     {"awake 1", "move 300,300", "left down", "awake 1", "left up", "move 310,300", "left down", "awake 1"},
     {"Break in H1"}},
    {"C_long_second_gap_breaks_L1",
     Mode::kC,
     "D L300,300 L300,300 D L300,300 L300,300 D*5",
     {"awake 1", "move 300,300", "left down", "awake 1", "left up"},
     {"Break in L1"}},
};

TEST_P(PointerScenario, SendsTheExpectedCalls) {
  const Scenario& scenario = GetParam();
  Run(scenario);
  EXPECT_EQ(log_.calls, scenario.calls);
  // The lines are copied into a vector of strings so they compare directly with scenario.logs.
  std::vector<std::string> logged;
  for (const auto& line : diagnostics_.lines) logged.push_back(line);
  EXPECT_EQ(logged, scenario.logs);
}

// Another process changes the mode flags under a stroke: the mode that
// pressed the button lets it go before the new mode takes the samples.
const Scenario kModeChanges[] = {
    {"A_to_B_under_a_press",
     Mode::kA,
     "D L100,100 L100,100 L100,100 MB L100,100*3 D",
     {"move 100,100", "left down", "awake 1", "left up", "awake 1",
      // mode B's own stroke: a tap with its path on the lift
      "move 100,100", "move 100,100", "left down", "move 100,100", "left up"},
     {"pointer mode A -> B: stroke ended"}},
    {"B_to_A_while_dragging",
     Mode::kB,
     "D L100,100 L100,100 L110,100 L120,100 MA L130,100*3 D",
     {"awake 1", "move 100,100", "move 100,100", "sleep 5", "left down", "move 105,100", "move 115,100", "left up",
      "move 130,100", "left down", "awake 1", "left up"},
     {"pointer mode B -> A: stroke ended"}},
    {"A_to_C_under_a_press",
     Mode::kA,
     "D L100,100 L100,100 L100,100 MC L100,100*3 D",
     // the three samples after the change are a first flash for mode C
     {"move 100,100", "left down", "awake 1", "left up", "awake 1"},
     {"pointer mode A -> C: stroke ended"}},
    {"C_tracking_to_B",
     Mode::kC,
     "D L100,100*6 MB L100,100*3 D",
     {"awake 1", "move 100,100", "left down", "awake 1", "left up", "awake 1", "move 100,100", "move 100,100",
      "left down", "move 100,100", "left up"},
     {"pointer mode C -> B: stroke ended"}},
};

// Both suites share the fixture and test. Their names come from the name field, which uses only
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(ModeChanges, PointerScenario, ::testing::ValuesIn(kModeChanges),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Modes, PointerScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointerScenario, SerialDriverNeverKeepsTheSystemAwake) {
  // The same press and lift that give "awake 1" after "left down" in mode A. With
  // SystemWake::kLeaveAlone no awake call may appear at all.
  Run({"", Mode::kA, "L100,100 L100,100 D", {}}, /*keepSystemAwake=*/false);
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"move 100,100", "left down", "left up"}));
}

TEST_F(PointerScenario, MovesScaleToAbsolutePointerUnits) {
  // The factor is 65535 / 1024 units per pixel. The centre sample at 512,384 then works out to
  // 32767.5 on both axes and is expected as 32767.
  grid_.pointerX = 65535.0 / 1024;
  grid_.pointerY = 65535.0 / 768;
  Run({"", Mode::kA, "L512,384 L512,384 D", {}});
  EXPECT_EQ(log_.calls.front(), "move 32767,32767");
}

}  // namespace
}  // namespace wb::engine
