// A recording served back as the same board: the stream is cut into runs
// at the driver's run and hold commands (never inside a data block), what
// was on its way at a hold goes out at the hold, a USB sample's two reports
// stay one sample, calibration requests and a lost link keep their place,
// and the board answers with the identity the recording first knew.
#include "sim/receiver/replay.h"

#include <gtest/gtest.h>

#include "sim/receiver/usb_framing.h"

namespace wb::receiver {
namespace {

using recording::Record;
using recording::RecordKind;

std::vector<uint8_t> UsbOut(std::vector<uint8_t> commands) {
  const usb::Report report = usb::OutputReport(commands);
  return {report.begin(), report.end()};
}
std::vector<uint8_t> UsbIn(std::vector<uint8_t> payload) {
  std::vector<uint8_t> report(9, 0);
  std::copy(payload.begin(), payload.end(), report.begin() + 1);
  report[7] = static_cast<uint8_t>(payload.size());
  return report;
}
Record Out(uint32_t at, std::vector<uint8_t> bytes) { return {RecordKind::kOutput, at, std::move(bytes)}; }
Record In(uint32_t at, std::vector<uint8_t> bytes) { return {RecordKind::kInput, at, std::move(bytes)}; }
Record Board(uint32_t at, const std::string& lines) { return {RecordKind::kBoard, at, {lines.begin(), lines.end()}}; }

const std::vector<uint8_t> kHeader{0xFE, 1, 2, 3, 4, 5};
const std::vector<uint8_t> kData{6, 7, 8, 9, 10};

recording::Recording Usb(std::vector<Record> records, int preMode = -1) {
  recording::Recording r;
  r.header.link = recording::LinkKind::kUsb;
  r.header.usb = {0x2246, 0x0001, 0x0100};
  r.header.preMode = preMode;
  r.records = std::move(records);
  return r;
}

std::vector<std::vector<uint8_t>> BytesOf(const std::vector<Emission>& emissions) {
  std::vector<std::vector<uint8_t>> bytes;
  for (const Emission& e : emissions) bytes.push_back(e.bytes);
  return bytes;
}

TEST(Replay, RunsFollowTheRunAndHoldCommands) {
  std::vector<uint8_t> block(256, 'r');  // an upload full of run letters
  block[0] = 'p';
  std::vector<Record> records{
      Out(100, UsbOut({'r'})), In(110, UsbIn(kHeader)),
      In(111, UsbIn(kData)),   In(120, UsbIn({0xFF})),
      Out(130, UsbOut({'p'})), In(131, UsbIn({0xFF})),
      Out(140, UsbOut({'T'})), In(150, UsbIn({0x41, 0x10, 0xBE, 0xEF})),
      Out(160, UsbOut({'v'})),
  };
  for (size_t at = 0; at < block.size(); at += 3) {
    records.push_back(Out(161, UsbOut({block.begin() + at, block.begin() + std::min(at + 3, block.size())})));
  }
  records.push_back(Out(300, UsbOut({'r'})));
  records.push_back(In(305, UsbIn({0xFF})));
  records.push_back({RecordKind::kCalibrationRequest, 305, {4, 3, 5}});
  records.push_back(In(310, UsbIn(kHeader)));
  records.push_back({RecordKind::kLinkLost, 318, {}});

  const ReplayResult result = ReplayOf(Usb(records));
  ASSERT_TRUE(result.replay) << result.error;
  const RecordedStream& stream = *result.replay->config.recorded;
  ASSERT_EQ(stream.runs.size(), 2u);
  const RecordedRun& first = stream.runs[0];
  std::vector<uint8_t> sample = kHeader;
  sample.insert(sample.end(), kData.begin(), kData.end());
  EXPECT_EQ(BytesOf(first.emissions), (std::vector<std::vector<uint8_t>>{sample, {0xFF}}));
  EXPECT_EQ(first.emissions[0].kind, Emission::Kind::kSample);
  EXPECT_EQ(first.emissions[0].at, 10u);
  EXPECT_EQ(first.emissions[1].at, 20u);
  // On its way when the board was held; the type reply after 'T' is no stream.
  EXPECT_EQ(BytesOf(first.inFlightAtHold), (std::vector<std::vector<uint8_t>>{{0xFF}}));

  const RecordedRun& second = stream.runs[1];
  EXPECT_EQ(BytesOf(second.emissions), (std::vector<std::vector<uint8_t>>{{0xFF}, kHeader}));
  // Taken on the marker at 305: it was asked for before that marker went out.
  EXPECT_EQ(second.steps, (std::vector<HostStep>{{5, 0, 4, 3, 5}}));
  EXPECT_EQ(second.unplugAt, 18u);
}

TEST(Replay, TheBoardIsTheOneTheRecordingFirstKnew) {
  std::vector<uint8_t> calibration(256, 0x6F);
  calibration[0] = 3;
  std::string first = "calibration ";
  for (uint8_t b : calibration) first += "0123456789abcdef"[b >> 4], first += "0123456789abcdef"[b & 15];
  recording::Recording r;
  r.records = {
      Board(0, "link serial 1\n"),
      Out(1, {'r'}),
      In(2, {0x33}),  // a probe of another port
      Board(5, "link serial 4\ntype-reply 30 01 02 33\n" + first + "\n"),
      Out(8, {'r', 'r'}),
      In(10, {0xFF}),
      Board(20, "calibration " + std::string(512, 'a') + "\n"),  // stored by a calibration run later
      {RecordKind::kPointer, 30, {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
  };
  const ReplayResult result = ReplayOf(r);
  ASSERT_TRUE(result.replay) << result.error;
  const Replay& replay = *result.replay;
  EXPECT_EQ(replay.link, recording::LinkKind::kSerial);
  EXPECT_EQ(replay.serialPort, 4);
  EXPECT_EQ(replay.config.type.type, 0x30);
  EXPECT_EQ(replay.config.type.subVersion, 2);
  EXPECT_EQ(replay.config.faults.typeReply, (std::array<uint8_t, 4>{0x30, 0x01, 0x02, 0x33}));
  EXPECT_EQ(std::vector<uint8_t>(replay.config.calibration.begin(), replay.config.calibration.end()), calibration);
  ASSERT_EQ(replay.config.recorded->runs.size(), 1u);
  EXPECT_EQ(BytesOf(replay.config.recorded->runs[0].emissions), (std::vector<std::vector<uint8_t>>{{0xFF}}));
  ASSERT_EQ(replay.pointer.size(), 1u);
  EXPECT_EQ(replay.pointer[0].call, (recording::PointerCall{2, 1, 1}));
  EXPECT_EQ(replay.notes,
            (std::vector<std::string>{"no identification recorded: the board answers with a made-up one"}));
}

TEST(Replay, TheBoardPlaysRunsFromItsRunCommandsAndSendsWhatWasOnItsWayAtAHold) {
  auto stream = std::make_shared<RecordedStream>();
  RecordedRun first;
  first.emissions = {{Emission::Kind::kNoLight, 10, {0xFF}}, {Emission::Kind::kNoLight, 20, {0xFF}}};
  first.steps = {{15, 1, 4, 3, 5}};
  first.inFlightAtHold = {{Emission::Kind::kReply, 0, {0x5A}}};
  RecordedRun second;
  second.emissions = {{Emission::Kind::kNoLight, 5, {0xFF}}};
  second.unplugAt = 7;
  stream->runs = {first, second};
  BoardConfig config;
  config.recorded = stream;
  ReceiverBoard board(config);
  std::vector<std::pair<BoardTime, std::string>> seen;
  const auto drain = [&] {
    for (const Emission& e : board.TakeOutput()) seen.push_back({e.at, std::to_string(e.bytes[0])});
  };
  board.SetHostStepListener([&](const HostStep& step) {
    drain();
    seen.push_back({0, "calibrate " + std::to_string(step.refNx)});
  });
  const auto take = [&](BoardTime until) {
    board.Advance(until);
    drain();
  };

  take(50);
  EXPECT_TRUE(seen.empty()) << "held: nothing plays";
  board.Receive(100, std::vector<uint8_t>{'r'});
  EXPECT_EQ(board.NextEventAt(), 110u);
  take(130);
  board.Receive(130, std::vector<uint8_t>{'p'});
  take(200);
  board.Receive(200, std::vector<uint8_t>{'r', 'r'});  // the second 'r' finds it streaming
  take(206);
  EXPECT_FALSE(board.Removed());
  take(207);
  EXPECT_TRUE(board.Removed());
  EXPECT_EQ(seen, (std::vector<std::pair<BoardTime, std::string>>{
                      {110, "255"}, {0, "calibrate 4"}, {120, "255"}, {130, "90"}, {205, "255"}}));
}

// A harness in real time writes the calibration request some time after the
// board announced it: the run stands still until it is in place, then keeps
// its recorded spacing from there.
TEST(Replay, ARunAwaitingItsHostStepSendsNothingUntilTheStepIsDone) {
  auto stream = std::make_shared<RecordedStream>();
  RecordedRun run;
  run.emissions = {
      {Emission::Kind::kNoLight, 10, {1}}, {Emission::Kind::kNoLight, 20, {2}}, {Emission::Kind::kNoLight, 30, {3}}};
  run.steps = {{15, 1, 4, 3, 5}};
  run.unplugAt = 40;
  stream->runs = {run};
  BoardConfig config;
  config.recorded = stream;
  ReceiverBoard board(config);
  int announced = 0;
  board.SetHostStepListener([&](const HostStep&) { ++announced; }, ReceiverBoard::HostStepPacing::kAwaitDone);
  std::vector<std::pair<BoardTime, int>> sent;
  const auto take = [&](BoardTime until) {
    board.Advance(until);
    for (const Emission& e : board.TakeOutput()) sent.push_back({e.at, e.bytes[0]});
  };

  board.Receive(100, std::vector<uint8_t>{'r'});
  take(1000);
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(board.AwaitingHostStep());
  EXPECT_FALSE(board.Removed()) << "the unplugging waits with the rest";
  EXPECT_EQ(board.NextEventAt(), std::nullopt);
  board.HostStepDone(1000);  // the step fell due at 115: 885 ms later
  take(1015);
  EXPECT_FALSE(board.Removed());
  take(1025);
  EXPECT_TRUE(board.Removed());
  EXPECT_EQ(sent, (std::vector<std::pair<BoardTime, int>>{{110, 1}, {1005, 2}, {1015, 3}}));
}

}  // namespace
}  // namespace wb::receiver
