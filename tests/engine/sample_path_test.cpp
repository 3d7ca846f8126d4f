// The per-sample path both drivers share: which raw samples map into the
// accepted window around the screen, and how light and dark samples reach
// the abnormal-light counters and pointer emulation with the sample counter.
#include "engine/sample_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "tests/support/recording_ports.h"

namespace wb::engine {
namespace {

using testing::FixedScreen;
using testing::PointerLog;
using testing::RecordingDiagnostics;

// Beeps in the same list as the pointer calls.
class BeepLog : public platform::Sound {
 public:
  explicit BeepLog(std::vector<std::string>& calls) : calls_(calls) {}
  void Beep(uint32_t frequencyHz, uint32_t durationMs) override {
    calls_.push_back("beep " + std::to_string(frequencyHz) + "/" + std::to_string(durationMs));
  }

 private:
  std::vector<std::string>& calls_;
};

struct TrackingRig {
  explicit TrackingRig(bool keepSystemAwake)
      : block(memory.Memory()),
        engine({log, log, log, diagnostics, beeps}, block,
               keepSystemAwake ? SystemWake::kKeepAwakeWhileWriting : SystemWake::kLeaveAlone,
               [this] { log.calls.push_back("send B"); }) {}

  PointerLog log;
  RecordingDiagnostics diagnostics;
  BeepLog beeps{log.calls};
  shared::PrivateBlock memory;
  shared::SharedBlock block;
  SamplePath engine;
};

// ---- MapAccepted --------------------------------------------------------------

// Tables built once from a calibration whose camera sees the normalized
// space shifted by (50, 40): u = x + 50, v = y + 40, on an inverse grid of
// 560 x 420 nodes 2 units apart. Inside the normalized space a sample then
// maps exactly to (u - 50, v - 40) pixels on a 1024 x 768 screen.
class MapAcceptedCases : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rig_ = std::make_unique<TrackingRig>(true);
    rig_->block.SetGrid(3, 3, 5);
    FixedScreen screen(1024, 768);
    ReferenceGrid& grid = rig_->engine.Grid();
    LayoutTargets(grid, rig_->block, screen, rig_->diagnostics, 10, 8);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        grid.Ul[r * 3 + c] = grid.columnNode[c] + 50;
        grid.Vl[r * 3 + c] = grid.rowNode[r] + 40;
      }
    }
    rig_->engine.Tables().SetInverseGrid({560, 420, 2, 2, 750}, rig_->diagnostics);
    rig_->engine.Tables().BuildTables(grid, rig_->diagnostics);
  }
  static void TearDownTestSuite() { rig_.reset(); }

  static std::unique_ptr<TrackingRig> rig_;
};
std::unique_ptr<TrackingRig> MapAcceptedCases::rig_;

TEST_F(MapAcceptedCases, AcceptsOnlyInsideTheWindowAndTheGrid) {
  const struct {
    const char* name;
    double u, v;
    int32_t scrX, scrY;
    double spX, spY;
    bool accepted;
    double X = 0, Y = 0;
  } cases[] = {
      {"inside", 562.5, 424.25, 1024, 768, 10, 8, true, 512.5, 384.25},
      // -spX < X < scrX + spX and -spY < Y < scrY + spY, all four strict
      {"left edge", 40, 400, 1024, 768, 10, 8, false},
      {"just inside left", 40.25, 400, 1024, 768, 10, 8, true, -9.75, 360},
      {"right edge", 1084, 400, 1024, 768, 10, 8, false},
      {"just inside right", 1083.75, 400, 1024, 768, 10, 8, true, 1033.75, 360},
      {"top edge", 500, 32, 1024, 768, 10, 8, false},
      {"just inside top", 500, 32.25, 1024, 768, 10, 8, true, 450, -7.75},
      {"bottom edge", 500, 816, 1024, 768, 10, 8, false},
      {"just inside bottom", 500, 815.75, 1024, 768, 10, 8, true, 450, 775.75},
      {"no tolerance, on the screen's left column", 50, 400, 1024, 768, 0, 0, false},
      // The window is in pixels: on a 2048 x 1536 screen X = 2 (u - 50).
      {"wide screen right edge", 1079, 400, 2048, 1536, 10, 8, false},
      {"wide screen just inside right", 1078.875, 400, 2048, 1536, 10, 8, true, 2057.75, 720},
      // The last node has no neighbour to interpolate towards: off the grid,
      // however wide the window. Beyond the normalized space's border
      // (x 1053, y 797) the tables hold the border.
      {"last node column", 1118, 400, 1024, 768, 5000, 5000, false},
      {"before the last node column", 1117.5, 400, 1024, 768, 5000, 5000, true, 1053, 360},
      {"last node row", 500, 838, 1024, 768, 5000, 5000, false},
      {"before the last node row", 500, 837.5, 1024, 768, 5000, 5000, true, 450, 796.75},
  };
  ReferenceGrid& grid = rig_->engine.Grid();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixedScreen screen(c.scrX, c.scrY);
    LayoutTargets(grid, rig_->block, screen, rig_->diagnostics, c.spX, c.spY);
    const std::optional<ScreenPoint> point = rig_->engine.MapAccepted(c.u, c.v);
    ASSERT_EQ(point.has_value(), c.accepted);
    if (point) {
      EXPECT_EQ(point->X, c.X);
      EXPECT_EQ(point->Y, c.Y);
    }
  }
}

// ---- samples into the counters and pointer emulation ------------------------------

// "L100,100" a light sample at (100, 100) pixels, "D" a dark one, "*n"
// repeats; every sample is counted first, as the drivers do.
void Feed(TrackingRig& rig, const char* samples) {
  std::istringstream words(samples);
  std::string word;
  while (words >> word) {
    int repeat = 1;
    if (const auto star = word.find('*'); star != std::string::npos) {
      repeat = std::stoi(word.substr(star + 1));
      word.resize(star);
    }
    ScreenPoint point;
    if (word[0] == 'L') std::sscanf(word.c_str() + 1, "%lf,%lf", &point.X, &point.Y);
    for (int n = 0; n < repeat; ++n) {
      rig.engine.CountSample();
      if (word[0] == 'L') {
        rig.engine.LightSample(point);
      } else {
        rig.engine.DarkSample();
      }
    }
  }
}

TEST(SamplePathSamples, CountSampleIsTheEnginesClock) {
  TrackingRig rig(true);
  EXPECT_EQ(rig.engine.SampleCounter(), 0u);
  EXPECT_EQ(rig.engine.CountSample(), 1u);
  EXPECT_EQ(rig.engine.CountSample(), 2u);
  rig.engine.LightSample({100, 100});
  rig.engine.DarkSample();
  EXPECT_EQ(rig.engine.SampleCounter(), 2u) << "only CountSample advances the counter";
}

TEST(SamplePathSamples, PointerEmulationSeesTheSamplesAndTheCounter) {
  const struct {
    const char* name;
    bool keepSystemAwake;
    const char* samples;
    std::vector<std::string> calls;
  } cases[] = {
      {"press and release", true, "D L100,100 L104,100 D", {"move 102,100", "left down", "awake 1", "left up"}},
      {"serial driver stays silent on power", false, "D L100,100 L104,100 D", {"move 102,100", "left down", "left up"}},
      // Released 21 counted samples after the first press (at sample 42): an
      // extra click. Pointer emulation must see the engine's counter for this.
      {"quick second tap",
       true,
       "D*40 L100,100 L100,100 D*18 L104,100 L104,100 D",
       {"move 100,100", "left down", "awake 1", "left up", "move 104,100", "left down", "awake 1", "left up",
        "move 104,100", "left down", "sleep 5", "left up"}},
      // 31 counted samples: none.
      {"slow second tap",
       true,
       "D*40 L100,100 L100,100 D*28 L104,100 L104,100 D",
       {"move 100,100", "left down", "awake 1", "left up", "move 104,100", "left down", "awake 1", "left up"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackingRig rig(c.keepSystemAwake);
    rig.engine.Grid().pointerX = 1.0;  // one pointer unit per pixel
    rig.engine.Grid().pointerY = 1.0;
    Feed(rig, c.samples);
    EXPECT_EQ(rig.log.calls, c.calls);
  }
}

TEST(SamplePathSamples, LightAndDarkSamplesReachTheAbnormalLightCounters) {
  TrackingRig rig(true);
  rig.engine.Grid().pointerX = 1.0;
  rig.engine.Grid().pointerY = 1.0;
  Feed(rig, "L100,100*1199");
  rig.log.calls.clear();
  Feed(rig, "L100,100");
  EXPECT_EQ(rig.log.calls, (std::vector<std::string>{"send B", "beep 500/100"}));
  EXPECT_TRUE(rig.diagnostics.Logged("ZelvoCom: Abnormal light detected, it is remove now ... "));

  rig.log.calls.clear();
  Feed(rig, "D*76");
  EXPECT_EQ(rig.log.calls, (std::vector<std::string>{"left up", "send B", "beep 800/100"}));
  EXPECT_EQ(rig.engine.Abnormal().ConsecutiveLight(), 0);
}

}  // namespace
}  // namespace wb::engine
