// The four-frame capture of one calibration target.
#include "engine/frame_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wb::engine {
namespace {

// 'o': a frame without a sample; digits: a valid sample at u = v = digit.
struct CaptureCase {
  const char* frames;
  int capturedAt;  // index of the frame that takes the target, -1: none
  double mean;
};
void PrintTo(const CaptureCase& c, std::ostream* out) { *out << c.frames; }

class FrameCaptureCases : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(FrameCaptureCases, TakesTheTargetOnTheFourthValidFrameInARow) {
  FrameCapture capture;
  int capturedAt = -1;
  double mean = 0;
  const std::string frames = GetParam().frames;
  for (size_t i = 0; i < frames.size(); ++i) {
    std::optional<CameraSample> sample;
    if (frames[i] != 'o') sample = CameraSample{double(frames[i] - '0'), double(frames[i] - '0')};
    if (const auto taken = capture.Step(sample)) {
      ASSERT_EQ(capturedAt, -1) << "taken twice";
      capturedAt = static_cast<int>(i);
      mean = taken->u;
      EXPECT_EQ(taken->u, taken->v);
    }
  }
  EXPECT_EQ(capturedAt, GetParam().capturedAt);
  if (capturedAt >= 0) {
    EXPECT_DOUBLE_EQ(mean, GetParam().mean);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameCaptureCases,
                         ::testing::Values(CaptureCase{"o1234", 4, (1 + 2 + 3) * 0.3333333333333333},
                                           // The pen already on the target: nothing until it has been away.
                                           CaptureCase{"1234567", -1, 0},
                                           CaptureCase{"12o3456", 6, (3 + 4 + 5) * 0.3333333333333333},
                                           // An idle frame in the middle starts the count again.
                                           CaptureCase{"o12o3456", 7, (3 + 4 + 5) * 0.3333333333333333},
                                           CaptureCase{"o123o", -1, 0}));

}  // namespace
}  // namespace wb::engine
