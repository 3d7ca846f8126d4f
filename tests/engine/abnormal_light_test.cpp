// The abnormal-light counters: what a run of light and dark samples sends,
// beeps and logs, sample by sample.
#include "engine/abnormal_light.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace wb::engine {
namespace {

// The exact text the counters log on an abnormal step. DebugLine compares against it so that the
// expected events can say "abnormal line" instead of the full text.
constexpr const char* kAbnormalLine = "ZelvoCom: Abnormal light detected, it is remove now ... ";

// Everything the counters do, as "<sample number>: <what>" in the order done.
class LightRecorder : public platform::Sound, public platform::Diagnostics {
 public:
  // Recorded as frequency/duration. The cases expect 500/100 when abnormal light is found and
  // 800/100 on recovery.
  void Beep(uint32_t frequencyHz, uint32_t durationMs) override {
    Note("beep " + std::to_string(frequencyHz) + "/" + std::to_string(durationMs));
  }
  // Any debug text other than the abnormal line is kept verbatim, so an unexpected message shows
  // up in the diff.
  void DebugLine(std::string_view text) override { Note(text == kAbnormalLine ? "abnormal line" : std::string(text)); }
  void StandardOutput(std::string_view text) override { Note("stdout " + std::string(text)); }
  // Each event is stamped with the sample being checked. A case therefore fixes both what happened
  // and on which sample, e.g. "1276: B" is the 76th dark sample after 1200 light ones.
  void Note(const std::string& what) { events.push_back(std::to_string(sample) + ": " + what); }

  // The test loop increments this before each check, so the first sample is 1. An event stamped 0
  // would come from construction.
  int sample = 0;
  std::vector<std::string> events;
};

// "L*1200 D*75 L D": 1200 light samples, 75 dark, one light, one dark.
struct LightCase {
  const char* name;
  // Words such as "L*1200" or "D", read by the loop in the test below.
  const char* samples;
  std::vector<std::string> events;
  // Compared with Abnormal() once every sample has been fed.
  bool abnormalAtEnd;
};
// Lets gtest print only the case name on failure instead of the raw bytes of the struct.
void PrintTo(const LightCase& c, std::ostream* out) { *out << c.name; }

class AbnormalLightCases : public ::testing::TestWithParam<LightCase> {};

TEST_P(AbnormalLightCases, SendsBeepsAndLogsOnTheRightSample) {
  LightRecorder recorder;
  // The first argument is the send callback. Noting it as "B" puts it in the same ordered list as
  // the beeps and debug lines, and the recorder serves as both the sound and the diagnostics port.
  AbnormalLight counters([&] { recorder.Note("B"); }, recorder, recorder);
  std::istringstream words(GetParam().samples);
  std::string word;
  while (words >> word) {
    const size_t star = word.find('*');
    // For "L*1200" the star is at 1 and the repeat is 1200; a word without a star counts once.
    const int repeat = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
    for (int n = 0; n < repeat; ++n) {
      ++recorder.sample;
      // Only the first letter decides, so any word not starting with 'L' is fed as dark.
      if (word[0] == 'L') {
        counters.LightSampleCheck();
      } else {
        counters.DarkSampleCheck();
      }
    }
  }
  // Comparing whole event lists checks order and count, e.g. that a held light repeats B, beep and
  // log on every sample.
  EXPECT_EQ(recorder.events, GetParam().events);
  EXPECT_EQ(counters.Abnormal(), GetParam().abnormalAtEnd);
}

// The expected events of cases that must stay silent.
const std::vector<std::string> kNothing;

INSTANTIATE_TEST_SUITE_P(
    Samples, AbnormalLightCases,
    ::testing::Values(
        LightCase{"light_1199_then_dark_does_nothing", "L*1199 D", kNothing, false},
        LightCase{"dark_sample_restarts_the_count", "L*1199 D L*1199 D L*1199", kNothing, false},
        LightCase{"light_1200_sends_B_beeps_and_logs",
                  "L*1200",
                  {"1200: B", "1200: beep 500/100", "1200: abnormal line"},
                  true},
        LightCase{"light_that_stays_repeats_every_sample",
                  "L*1202",
                  {"1200: B", "1200: beep 500/100", "1200: abnormal line", "1201: B", "1201: beep 500/100",
                   "1201: abnormal line", "1202: B", "1202: beep 500/100", "1202: abnormal line"},
                  true},
        LightCase{"dark_75_after_is_not_yet_recovery",
                  "L*1200 D*75",
                  {"1200: B", "1200: beep 500/100", "1200: abnormal line"},
                  true},
        LightCase{"dark_76th_after_recovers_once",
                  "L*1200 D*100",
                  {"1200: B", "1200: beep 500/100", "1200: abnormal line", "1276: B", "1276: beep 800/100"},
                  false},
        // A light sample in between keeps the recovery count.
        LightCase{"light_between_darks_keeps_recovery_count",
                  "L*1200 D*75 L D",
                  {"1200: B", "1200: beep 500/100", "1200: abnormal line", "1277: B", "1277: beep 800/100"},
                  false},
        // A repeated abnormal step starts the recovery count again.
        LightCase{"repeated_abnormal_step_restarts_recovery",
                  "L*1200 D*50 L*1200 D*76",
                  {"1200: B", "1200: beep 500/100", "1200: abnormal line", "2450: B", "2450: beep 500/100",
                   "2450: abnormal line", "2526: B", "2526: beep 800/100"},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::engine
