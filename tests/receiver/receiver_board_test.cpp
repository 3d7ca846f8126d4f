/*
 * Exercises the simulated receiver board through its byte interface. The Board fixture keeps a
 * manual clock in now_. Send delivers bytes at that time and collects whatever the board emits at
 * once, and RunFor moves the clock forward and lets Advance produce the timed stream. Further
 * suites check that each listed type's camera sees the whole screen inside the drivers' grids, and
 * that faults named for ApplyFault change exactly the bytes the board sends back.
 */
#include "sim/receiver/receiver_board.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "link/board_features.h"
#include "sim/receiver/board_faults.h"
#include "sim/receiver/serial_framing.h"

namespace wb::receiver {
namespace {

using Bytes = std::vector<uint8_t>;

// Flattens emissions into one byte string, dropping their times and kinds.
Bytes Concat(const std::vector<Emission>& output) {
  Bytes bytes;
  for (const Emission& e : output) bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
  return bytes;
}

// A board, a clock and the host's side of the conversation.
class Board : public ::testing::Test {
 protected:
  // Rebuild replaces the board but keeps now_, so later sends continue on the same clock.
  explicit Board(BoardConfig config = {}) : board_(std::move(config)) {}

  // The clock is not advanced, so only replies produced on arrival come back, never stream
  // samples.
  Bytes Send(const Bytes& bytes) {
    board_.Receive(now_, bytes);
    return Concat(board_.TakeOutput());
  }
  Bytes Send(const std::string& text) { return Send(Bytes(text.begin(), text.end())); }
  // ms is relative to the current clock; Advance receives the new absolute time.
  std::vector<Emission> RunFor(BoardTime ms) {
    now_ += ms;
    board_.Advance(now_);
    return board_.TakeOutput();
  }
  void Rebuild(BoardConfig config) { board_ = ReceiverBoard(std::move(config)); }

  BoardTime now_ = 0;
  ReceiverBoard board_;
};

TEST_F(Board, AnswersTheTypeInTheConfiguredForm) {
  EXPECT_EQ(Send("T"), (Bytes{0x41, 0x10, 0xBE, 0xEF}));
  BoardConfig sum;
  sum.type = {0x30, 0x01, 0x02, link::TypeReplyForm::kSum};
  Rebuild(sum);
  // In the sum form the fourth byte is the sum of the first three: 0x30 + 0x01 + 0x02 = 0x33.
  EXPECT_EQ(Send("T"), (Bytes{0x30, 0x01, 0x02, 0x33}));
}

TEST_F(Board, IdentificationCarriesAValidCheckWord) {
  const Bytes reply = Send("e");
  ASSERT_EQ(reply.size(), 64u);
  std::array<uint8_t, 64> block;
  std::copy(reply.begin(), reply.end(), block.begin());
  EXPECT_TRUE(link::IdentificationValid(block));
  EXPECT_NE(block[0], 0) << "byte 0 becomes the heartbeat byte; 0 would look like no data";
}

TEST_F(Board, UploadedCalibrationIsStoredAndDownloadedAgain) {
  const CalibrationBlockBytes blank = BlankCalibrationBlock();
  EXPECT_EQ(Send("d"), Bytes(blank.begin(), blank.end()));
  EXPECT_EQ(blank[255], 0xF4);

  Bytes block(256);
  for (size_t i = 0; i < 256; ++i) block[i] = static_cast<uint8_t>(i * 3);
  // The upload command itself gets no reply; the acknowledgement comes only after the 256th data
  // byte.
  EXPECT_EQ(Send("v"), Bytes{});
  // A 100 ms pause within the block is short enough to keep it open, unlike the 2000 ms silence
  // tested below.
  now_ += 100;
  EXPECT_EQ(Send(Bytes(block.begin(), block.begin() + 100)), Bytes{});
  EXPECT_EQ(Send(Bytes(block.begin() + 100, block.end())), Bytes{'3'});
  EXPECT_EQ(Send("d"), block);
  // Three records in all: the first 'd', the upload with its data, and the second 'd'.
  ASSERT_EQ(board_.Commands().size(), 3u);
  EXPECT_EQ(board_.Commands()[1].command, 'v');
  // The record is stamped with the time the 'v' arrived (0), not the 100 ms at which its block was
  // completed, and it carries the whole block.
  EXPECT_EQ(board_.Commands()[1].at, 0u);
  EXPECT_EQ(board_.Commands()[1].data, block);
}

TEST_F(Board, OutlineUploadIsAcknowledgedOnlyWithAGoodSumWord) {
  std::array<uint8_t, link::kOutlineWords> lower{}, upper{};
  for (size_t j = 0; j < link::kOutlineWords; ++j) lower[j] = 10, upper[j] = static_cast<uint8_t>(j);
  const auto frame = link::EncodeOutlineFrame(lower, upper);

  EXPECT_EQ(Send("g"), (Bytes{0xBB, 0x41, 0x10}));
  EXPECT_EQ(Send(Bytes(frame.begin(), frame.end())), (Bytes{0x11, 0x11, 0x11, 0x11}));
  ASSERT_TRUE(board_.Outline());
  EXPECT_EQ(board_.Outline()->lower[5], 10);
  // upper[j] was filled with j truncated to a byte.
  EXPECT_EQ(board_.Outline()->upper[300], 44);  // 300 mod 256

  auto broken = frame;
  // Flipping one bit anywhere in the frame must change the four-byte answer away from the
  // acknowledgement.
  broken[639] ^= 1;
  Send("g");
  const Bytes answer = Send(Bytes(broken.begin(), broken.end()));
  ASSERT_EQ(answer.size(), 4u);
  EXPECT_NE(answer, (Bytes{0x11, 0x11, 0x11, 0x11}));
}

TEST_F(Board, SerialOutlineFrameIncludesTheSixFillerBytes) {
  BoardConfig serial;
  // With 646 frame bytes configured, the board expects the encoded outline frame plus six more
  // bytes before it answers.
  serial.outlineFrameBytes = 646;
  Rebuild(serial);
  std::array<uint8_t, link::kOutlineWords> zeros{};
  const auto frame = link::EncodeOutlineFrame(zeros, zeros);
  Send("g");
  EXPECT_EQ(Send(Bytes(frame.begin(), frame.end())), Bytes{}) << "still waiting for the six 'o'";
  EXPECT_EQ(Send("oooooo"), (Bytes{0x11, 0x11, 0x11, 0x11}));
  EXPECT_EQ(board_.Commands().back().data.size(), 646u);
}

TEST_F(Board, SmallCommandsAreRecordedWithTheirArguments) {
  // 'c' takes three argument bytes and echoes them; the last two form the register value high byte
  // first, so 0x00, 0xD0 stores 0x00D0 in register 0x09.
  EXPECT_EQ(Send(Bytes{'c', 0x09, 0x00, 0xD0}), (Bytes{0x09, 0x00, 0xD0}));
  EXPECT_EQ(board_.CameraRegisters().at(0x09), 0x00D0);
  Send(Bytes{'8', 0x01});
  EXPECT_TRUE(board_.HighSensitivity());
  Send(Bytes{'8', 0x00});
  EXPECT_FALSE(board_.HighSensitivity());
  // A bare '8' (a request code): the next byte is a command of its own.
  EXPECT_EQ(Send(Bytes{'8', 'T'}), (Bytes{0x41, 0x10, 0xBE, 0xEF}));
  now_ = 40;
  // Each letter of these strings is a command without arguments and gets a record of its own.
  Send("jj75");
  Send("6B");

  std::vector<std::pair<uint8_t, Bytes>> seen;
  for (const CommandRecord& r : board_.Commands()) seen.emplace_back(r.command, r.data);
  const std::vector<std::pair<uint8_t, Bytes>> expected{
      {'c', {0x09, 0x00, 0xD0}},
      {'8', {0x01}},
      {'8', {0x00}},
      {'8', {}},
      {'T', {}},
      {'j', {}},
      {'j', {}},
      {'7', {}},
      {'5', {}},
      {'6', {}},
      {'B', {}},
  };
  EXPECT_EQ(seen, expected);
  // Records carry the clock value at arrival, here the 40 set before the last sends.
  EXPECT_EQ(board_.Commands().back().at, 40u);
}

TEST_F(Board, ResetSequenceIsOneRecordWithItsFiller) {
  Send("r");
  // 'R' followed by 599 filler bytes makes a single record whose data is the filler, and the board
  // is no longer streaming afterwards.
  Send("R" + std::string(599, 'o'));
  EXPECT_FALSE(board_.Streaming());
  ASSERT_EQ(board_.Commands().size(), 2u);
  EXPECT_EQ(board_.Commands()[1].command, 'R');
  EXPECT_EQ(board_.Commands()[1].data.size(), 599u);
  Send(std::string(10, 'o'));  // a driver's link-loss filler
  EXPECT_EQ(board_.Commands().size(), 2u) << "filler joins the run it belongs to";
}

TEST_F(Board, AnUnfinishedBlockIsGivenUpAfterASilence) {
  Send("v");
  // Ten bytes leave the 256-byte upload unfinished; the 2000 ms silence must make the board drop
  // it.
  Send(Bytes(10, 0x00));
  now_ += 2000;
  EXPECT_EQ(Send("T").size(), 4u) << "after the pause 'T' is a command again";
}

TEST_F(Board, StreamsAtTheSampleRateBetweenRunAndHold) {
  BoardConfig config;
  config.sampleRateHz = 50;
  Rebuild(config);
  // The clock is now 100, so the run command below arrives at 100.
  EXPECT_TRUE(RunFor(100).empty()) << "held at start";
  Send("r");
  const std::vector<Emission> samples = RunFor(100);
  ASSERT_EQ(samples.size(), 5u);
  for (size_t i = 0; i < samples.size(); ++i) {
    // 50 Hz gives one sample every 20 ms, so 100 ms after the run at 100 yields samples at 120,
    // 140, 160, 180 and 200.
    EXPECT_EQ(samples[i].at, 100 + 20 * (i + 1));
    EXPECT_EQ(samples[i].bytes, Bytes{0xFF}) << "no pen: no-light markers";
  }
  Send("pp");
  EXPECT_TRUE(RunFor(1000).empty());
}

TEST_F(Board, PenSamplesCarryTheMaskedCameraWords) {
  BoardConfig config;
  config.camera = CameraForType(config.type.type);
  // Zero noise makes the sample's U and V comparable with the bare projection.
  config.camera->noiseSigma = 0;
  Rebuild(config);
  board_.SetScript(PenScript().Wait(50).Press(512, 384).Hold(100).Build());
  Send("r");
  const std::vector<Emission> out = RunFor(100);
  // Ten samples in 100 ms means one every 10 ms at 10, 20, ..., 100, so index 3 is at 40 ms and
  // index 4 at 50 ms, when the pen goes down.
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[3].bytes, Bytes{0xFF});  // at 40 ms
  const Emission& sample = out[4];       // at 50 ms
  ASSERT_EQ(sample.kind, Emission::Kind::kSample);
  ASSERT_EQ(sample.bytes.size(), 11u);
  EXPECT_EQ(sample.bytes[0], 0xFE);
  EXPECT_NE(sample.bytes[9], 0) << "LightByte";

  serial::FrameReader reader;
  const auto frames = reader.Feed(sample.bytes.data(), sample.bytes.size());
  ASSERT_EQ(frames.size(), 1u);
  const CameraPoint expected = CameraModel(*config.camera).Project(512, 384);
  // Decoded U and V may differ from the projection by at most 1/64 and 1/32.
  EXPECT_NEAR(frames[0].U(), expected.u, 1.0 / 64);
  EXPECT_NEAR(frames[0].V(), expected.v, 1.0 / 32);
}

TEST_F(Board, StrayLightStaysUntilABackgroundDetectHasRun) {
  board_.SetStrayLight(ScreenPoint{800, 100});
  Send("r");
  // Before any 'B', every emission, even without a pen, is a sample caused by the stray light.
  for (const Emission& e : RunFor(500)) EXPECT_EQ(e.kind, Emission::Kind::kSample);
  Send("B");
  const std::vector<Emission> during = RunFor(1490);
  EXPECT_EQ(during.back().kind, Emission::Kind::kSample) << "still detecting";
  // The background detect thus takes between 1490 and 1510 ms after 'B', and it clears the stray
  // light for good.
  const std::vector<Emission> after = RunFor(20);
  EXPECT_EQ(after.back().bytes, Bytes{0xFF});
  EXPECT_FALSE(board_.StrayLight());
}

TEST_F(Board, GridBlockHoldsTheCameraPositionsOfTheTargets) {
  CameraParameters p;
  p.noiseSigma = 0;
  const CameraModel camera(p);
  const CalibrationBlockBytes block = GridCalibrationBlock(camera, 4, 3, 5);
  EXPECT_EQ(block[0], 3);
  EXPECT_EQ(block[1], 5);
  // The third byte is the integer 4 * 10 / 3, truncated to 13.
  EXPECT_EQ(block[2], 13);  // 4 * 10 / 3
  EXPECT_TRUE(link::BlockChecksumHolds(block));
  const auto targets = TargetPositions(4, 3, 5, 1024, 768);
  const CameraPoint last = camera.Project(targets[11].x, targets[11].y);
  // U words start at byte 3, two bytes per target, low byte first; target 11 of a 4 x 3 grid sits
  // at bytes 22 and 23, and the twelve V words follow 24 bytes later.
  const int uWord = block[3 + 22] | (block[3 + 23] << 8);
  const int vWord = block[3 + 24 + 22] | (block[3 + 24 + 23] << 8);
  // Each word is the camera coordinate times 65, truncated.
  EXPECT_EQ(uWord, static_cast<int>(last.u * 65));
  EXPECT_EQ(vWord, static_cast<int>(last.v * 65));
  // Byte 51 is the first after the 48 bytes of words.
  EXPECT_EQ(block[3 + 48], 0x6F) << "filler after the words";
}

// --- the camera a type brings -------------------------------------------------------

// The smallest distance, in camera units, between the screen's border as the
// camera sees it and the last cell of a driver's inverse grid; negative when
// part of the border falls off the grid.
double SmallestGridMargin(const CameraModel& camera, const link::BoardFeatures& grid) {
  // The last node's coordinate marks the far edge of the grid along each axis.
  const double lastU = static_cast<double>(grid.uNodeCount - 1) * grid.uNodeStep;
  const double lastV = static_cast<double>(grid.vNodeCount - 1) * grid.vNodeStep;
  double margin = 1e9;
  const auto see = [&](double x, double y) {
    const CameraPoint p = camera.Project(x, y);
    // A point close to any edge, or beyond it, pulls the margin down; beyond an edge the margin
    // turns negative.
    margin = std::min({margin, p.u, p.v, lastU - p.u, lastV - p.v});
  };
  // Screen borders of a 1024 x 768 screen are sampled every 8 pixels along all four sides.
  for (double x = 0; x <= 1024; x += 8) see(x, 0), see(x, 768);
  for (double y = 0; y <= 768; y += 8) see(0, y), see(1024, y);
  return margin;
}

class TypeCamera : public ::testing::TestWithParam<uint8_t> {};

TEST_P(TypeCamera, SeesTheWholeScreenInsideBothDriversGrids) {
  const uint8_t type = GetParam();
  const CameraModel camera(CameraForType(type));
  for (const link::LinkKind link : {link::LinkKind::kUsb, link::LinkKind::kSerial}) {
    const link::BoardFeatures grid = *link::FeaturesOfType(type, link);
    // Every listed type must keep the border at least 2 % of the grid's V extent inside the grid,
    // on both links.
    EXPECT_GE(SmallestGridMargin(camera, grid), 0.02 * grid.vNodeCount * grid.vNodeStep)
        << "type " << int{type} << (link == link::LinkKind::kUsb ? " on USB" : " on serial");
  }
}

INSTANTIATE_TEST_SUITE_P(ListedTypes, TypeCamera, ::testing::Values(0x02, 0x20, 0x21, 0x30, 0x41, 0x51, 0x52));

TEST(BeyondGridCamera, SeesTheScreensBottomBelowATypeFortyOneGrid) {
  const link::BoardFeatures grid = *link::FeaturesOfType(0x41, link::LinkKind::kUsb);
  // For this camera the border falls more than 50 camera units outside a type 0x41 USB grid.
  EXPECT_LT(SmallestGridMargin(CameraModel(BeyondGridCamera()), grid), -50);
  BoardConfig config;
  config.camera = BeyondGridCamera();
  // The board's default type would give another camera; a sensor height of 768 shows that
  // config.camera was used instead.
  EXPECT_EQ(ReceiverBoard(config).Camera().Parameters().sensorHeight, 768) << "an explicit camera wins over the type";
}

// --- faults ------------------------------------------------------------------------

struct FaultCase {
  const char* fault;
  std::string commands;
  Bytes expected;  // everything the board sends back
};
// Lets gtest show a case by its fault name in failure messages.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.fault; }

class BoardFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BoardFault, ChangesWhatTheBoardSends) {
  const FaultCase& c = GetParam();
  BoardConfig config;
  std::string error;
  ASSERT_TRUE(ApplyFault(c.fault, config, error)) << error;
  ReceiverBoard board(config);
  // All commands arrive at time 0, then the board runs to 35 ms; at the default 10 ms rate a
  // streaming board emits at 10, 20 and 30. So "stream-stops:25" leaves two markers, "unplug:15"
  // one, and "ignore-hold" keeps all three despite "pp".
  board.Receive(0, Bytes(c.commands.begin(), c.commands.end()));
  board.Advance(35);
  EXPECT_EQ(Concat(board.TakeOutput()), c.expected);
}

// A blank block is filler 0x6F with the checksum in its last byte; the default blank ends in 0xF4,
// while the bad-checksum fault makes it 0xF5.
Bytes BlankWithChecksum(uint8_t checksum) {
  Bytes block(256, 0x6F);
  block[255] = checksum;
  return block;
}

Bytes Repeated(const Bytes& reply, size_t times) {
  Bytes bytes;
  for (size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), reply.begin(), reply.end());
  return bytes;
}
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}
const Bytes kTypeReply{0x41, 0x10, 0xBE, 0xEF};
// Returns the first bytes of the default identification block, all of it by default.
Bytes Identification(size_t bytes = link::kIdentificationBytes) {
  const IdentificationBytes block = DefaultIdentification();
  return Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(bytes));
}

// "@N" or "@N-M" picks arrivals of a command, counted from 1; other arrivals are answered
// normally. "no-reply:r@1" with "rr" leaves the board held at the first 'r', and the second 'r'
// starts the three samples. Unplug-on drops the reply to the chosen arrival and everything after
// it, so in "TeT" only the second 'T' goes unanswered.
INSTANTIATE_TEST_SUITE_P(
    Receiver, BoardFault,
    ::testing::Values(
        FaultCase{"no-reply:T", "T", {}}, FaultCase{"no-reply", "Te", {}}, FaultCase{"partial:T:2", "T", {0x41, 0x10}},
        FaultCase{"unlisted-type", "T", {0x40, 0x00, 0xBF, 0xFF}},
        FaultCase{"malformed-type", "T", {0x41, 0x10, 0x00, 0x00}},
        FaultCase{"bad-checksum", "d", BlankWithChecksum(0xF5)},
        FaultCase{"garbage", "r", {0xFF, 0x5A, 0xFF, 0x5A, 0xFF, 0x5A}},
        FaultCase{"ignore-hold", "rpp", {0xFF, 0xFF, 0xFF}}, FaultCase{"stream-stops:25", "r", {0xFF, 0xFF}},
        FaultCase{"unplug:15", "r", {0xFF}},
        // Faults at chosen arrivals of a command: the others are answered.
        FaultCase{"no-reply:T@2", "TTT", Repeated(kTypeReply, 2)},
        FaultCase{"partial:e@1:3", "ee", Joined({Identification(3), Identification()})},
        FaultCase{"garbage:T", "T", Bytes(4, 0x5A)},
        FaultCase{"garbage:d@2-3", "dddd",
                  Joined({BlankWithChecksum(0xF4), Bytes(256, 0x5A), Bytes(256, 0x5A), BlankWithChecksum(0xF4)})},
        // A silent run command leaves the board held; the next one is obeyed.
        FaultCase{"no-reply:r@1", "r", {}}, FaultCase{"no-reply:r@1", "rr", {0xFF, 0xFF, 0xFF}},
        // Gone as the command arrives: its reply and all after it are lost.
        FaultCase{"unplug-on:e", "Ter", kTypeReply},
        FaultCase{"unplug-on:T@2", "TeT", Joined({kTypeReply, Identification()})}),
    [](const auto& info) {
      // gtest parameter names may hold only letters, digits and underscores, so every other
      // character becomes '_'.
      std::string name;
      for (const char ch : std::string(info.param.fault) + "_" + info.param.commands)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// The outline exchange has two replies, both from the same arrival of 'g'.
TEST(BoardCommandFault, GarbageHitsBothOutlineRepliesOfThatArrival) {
  BoardConfig config;
  std::string error;
  ASSERT_TRUE(ApplyFault("garbage:g@1", config, error)) << error;
  ReceiverBoard board(config);
  for (int arrival = 0; arrival < 2; ++arrival) {
    board.Receive(0, Bytes{'g'});
    const Bytes first = Concat(board.TakeOutput());
    // The frame's contents don't matter here; only whether the replies are garbled is checked.
    board.Receive(0, Bytes(link::kOutlineFrameBytes, 0));
    const Bytes second = Concat(board.TakeOutput());
    if (arrival == 0) {
      EXPECT_EQ(first, Bytes(3, 0x5A));
      EXPECT_EQ(second, Bytes(4, 0x5A));
    } else {
      // Only arrival 1 is faulted, so the second 'g' gets its normal replies.
      EXPECT_EQ(first[0], 0xBB) << "the fault has healed";
      EXPECT_EQ(second.size(), 4u);
      EXPECT_NE(second[0], 0x5A);
    }
  }
}

TEST(BoardCommandFault, UnpluggedOnACommandTheBoardIsGoneForGood) {
  BoardConfig config;
  config.startStreaming = true;
  config.faults.commandFaults.push_back({CommandFault::Kind::kUnplug, 'p'});
  ReceiverBoard board(config);
  // At the default 10 ms rate, running to 25 ms streams markers at 10 and 20.
  board.Advance(25);
  EXPECT_EQ(Concat(board.TakeOutput()), (Bytes{0xFF, 0xFF}));
  // The board vanishes as 'p' arrives, so the 'T' after it goes unanswered, no event is scheduled
  // and later advancing yields nothing.
  board.Receive(25, Bytes{'p', 'T'});
  EXPECT_TRUE(board.Removed());
  EXPECT_FALSE(board.NextEventAt());
  board.Advance(100);
  EXPECT_TRUE(board.TakeOutput().empty());
}

TEST(BoardFaultNames, UnknownNamesAreRefused) {
  BoardConfig config;
  std::string error;
  // Each refused name overwrites error, so afterwards it holds the message for the last one.
  for (const char* name : {"nonsense", "partial:T", "partial:TT:3", "unplug:soon", "no-reply:T@0", "partial:T@3-2:1",
                           "garbage:p", "unplug-on:T@x", "unplug-on:", "garbage:1"}) {
    EXPECT_FALSE(ApplyFault(name, config, error)) << name;
  }
  EXPECT_EQ(error, "unknown fault 'garbage:1'");
}

}  // namespace
}  // namespace wb::receiver
