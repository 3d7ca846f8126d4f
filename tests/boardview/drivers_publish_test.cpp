// Both drivers publish what the receiver view needs while they run: which
// driver, the board's identity and answers as they came, and the
// calibration they hold in camera units, where the board's camera puts it.
#include <gtest/gtest.h>

#include "link/board_features.h"
#include "shared/view_channel.h"
#include "sim/receiver/camera_model.h"
#include "tests/support/board_session.h"

namespace wb::sessions {
namespace {

namespace view = shared::view;

// Parameterised on the driver kind, so the one body below checks both drivers; the instantiation
// at the end supplies both values.
class DriversPublish : public testing::TestWithParam<DriverKind> {};

TEST_P(DriversPublish, IdentityAnswersAndTheHeldCalibration) {
  const bool usb = GetParam() == DriverKind::kUsb;
  // The 4, 3 and 5 recur below as refNx, refNy and sideSpace and as the TargetPositions arguments,
  // so all of them must change together.
  const receiver::BoardConfig config = receiver::CalibratedBoardConfig(4, 3, 5);
  BoardSession session(GetParam());
  // The pen script only waits, so the board sends no pen input while the test runs.
  session.PlugModel(config, receiver::PenScript().Wait(60'000).Build(), false);
  session.Start();
  session.RunFor(15'000);
  // A hard assertion: without preMode 9 the channel reads below would not be meaningful, so the
  // test stops here.
  ASSERT_EQ(session.Block().PreModeValue(), 9);

  const view::ViewReader reader(session.Block());
  const view::Status status = reader.ReadStatus();
  EXPECT_TRUE(status.present);
  EXPECT_EQ(status.writer, usb ? view::Writer::kUsbDriver : view::Writer::kSerialDriver);

  const std::optional<view::BoardIdentity> identity = reader.ReadIdentity();
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->link, usb ? view::LinkKind::kUsb : view::LinkKind::kSerial);
  // Only the link's own identity fields are checked: vendor and product ids over USB, the port
  // over serial.
  if (usb) {
    EXPECT_EQ(identity->vendorId, 0x2246);
    EXPECT_EQ(identity->productId, 0x0001);
  } else {
    EXPECT_EQ(identity->serialPort, BoardSession::kSerialPort);
  }
  EXPECT_EQ(identity->typeReply, link::EncodeTypeReply(config.type));
  EXPECT_EQ(identity->identification, config.identification);
  EXPECT_EQ(identity->calibration, config.calibration);

  const std::optional<view::DriverCalibration> held = reader.ReadCalibration();
  ASSERT_TRUE(held);
  // The expected node grid comes from the feature lookup for the same link, so it follows that
  // table rather than fixed numbers.
  const link::BoardFeatures features =
      *link::FeaturesOfType(0x41, usb ? link::LinkKind::kUsb : link::LinkKind::kSerial);
  EXPECT_EQ((std::array{held->screenWidth, held->screenHeight, held->refNx, held->refNy, held->sideSpace}),
            (std::array{1024, 768, 4, 3, 5}));
  EXPECT_EQ((std::array{held->uNodeCount, held->uNodeStep, held->vNodeCount, held->vNodeStep}),
            (std::array{features.uNodeCount, features.uNodeStep, features.vNodeCount, features.vNodeStep}));
  const receiver::CameraModel camera(receiver::CameraOf(config));
  const std::vector<receiver::ScreenPoint> targets = receiver::TargetPositions(4, 3, 5, 1024, 768);
  ASSERT_EQ(held->targets.size(), targets.size());
  for (size_t k = 0; k < targets.size(); ++k) {
    // The block keeps 1/65 of a unit, the channel 1/64.
    const receiver::CameraPoint seen = camera.Project(targets[k].x, targets[k].y);
    // 0.04 is a little over twice the coarser step of 1/64, about 0.016.
    EXPECT_NEAR(held->targets[k].u, seen.u, 0.04) << k;
    EXPECT_NEAR(held->targets[k].v, seen.v, 0.04) << k;
  }
  // The forward model reaches the border by extrapolation from the targets.
  ASSERT_EQ(held->outline.size(), view::kMaxOutlinePoints);
  // The last pixel of each edge, 1023 and 767, for the 1024 × 768 screen expected above.
  const receiver::ScreenPoint corners[] = {{0, 0}, {1023, 0}, {1023, 767}, {0, 767}};
  for (size_t c = 0; c < 4; ++c) {
    const receiver::CameraPoint seen = camera.Project(corners[c].x, corners[c].y);
    // The outline is sampled at its quarter points from index 0, so it must start at the top-left
    // corner and pass the others in this order. The 3.0 tolerance allows for the extrapolation.
    const view::CameraPoint& published = held->outline[c * view::kMaxOutlinePoints / 4];
    EXPECT_NEAR(published.u, seen.u, 3.0) << "corner " << c;
    EXPECT_NEAR(published.v, seen.v, 3.0) << "corner " << c;
  }
}

// Test names come from DriverName rather than the parameter index.
INSTANTIATE_TEST_SUITE_P(BothDrivers, DriversPublish, testing::Values(DriverKind::kUsb, DriverKind::kSerial),
                         [](const auto& info) { return std::string(DriverName(info.param)); });

}  // namespace
}  // namespace wb::sessions
