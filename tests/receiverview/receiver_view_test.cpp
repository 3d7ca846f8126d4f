// The receiver view's logic: samples decoded from either link as the
// drivers read them, the verdict on the screen's place in the camera's
// view, the layout to scale, the texts, and the view beside a running
// driver on the simulated PC: the spot where the camera put the pen, its
// trail, the counters, and a recording from the Record button that replays
// to the driver's own pointer calls.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "receiverview/receiver_view.h"
#include "receiverview/view_scene.h"
#include "sim/receiver/camera_model.h"
#include "sim/receiver/replay.h"
#include "tests/support/board_session.h"

namespace wb::receiverview {
namespace {

namespace view = shared::view;

// Wraps bytes as one view entry stamped timeMs; the length is cast to uint8_t, and the copy needs
// payload to have room for every byte.
view::Entry InputEntry(uint32_t timeMs, std::vector<uint8_t> bytes) {
  view::Entry entry;
  entry.timeMs = timeMs;
  entry.length = static_cast<uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), entry.payload.begin());
  return entry;
}

// A sample record's words for camera (u, v), masked as the board sends them.
std::vector<uint8_t> Record(double u, double v, uint8_t light) {
  // u is scaled by 32 and v by 16, truncated to int and XORed with fixed masks; Record(500.5,
  // 300.25) gives raw words 16016 and 4804 before masking, so the decoder must undo both steps to
  // get exact values back.
  const auto x = static_cast<uint16_t>(static_cast<int>(u * 32) ^ 0x2B71);
  const auto y = static_cast<uint16_t>(static_cast<int>(v * 16) ^ 0x5E17);
  // Eleven bytes: marker 0xFE, x high and low, y high and low, four fixed bytes, the light byte at
  // index 9, and a last byte.
  return {0xFE, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y), 4, 4, 0, 0, light, 7};
}

// Builds a 9-byte report with the payload from byte 1 and its count in byte 7, as the USB receiver
// sends.
std::vector<uint8_t> UsbReport(std::vector<uint8_t> payload) {
  std::vector<uint8_t> report(9, 0);
  std::copy(payload.begin(), payload.end(), report.begin() + 1);
  report[7] = static_cast<uint8_t>(payload.size());
  return report;
}

TEST(SampleDecoder, ReadsBothLinksAsTheirDriversDo) {
  const std::vector<uint8_t> inside = Record(500.5, 300.25, 0x90);
  const std::vector<uint8_t> beyond = Record(1500, 300, 0x90);  // inside USB's raw range, beyond serial's
  const std::vector<uint8_t> dark = Record(500, 300, 0);

  SampleDecoder usb;
  usb.Reset(view::LinkKind::kUsb);
  std::vector<CameraSample> samples;
  for (const auto& record : {inside, beyond, dark}) {
    // Each record is split into 6 bytes and then 5 across two reports, so the decoder has to join
    // them into one sample.
    usb.Feed(InputEntry(1, UsbReport({record.begin(), record.begin() + 6})), samples);
    usb.Feed(InputEntry(2, UsbReport({record.begin() + 6, record.end()})), samples);
  }
  usb.Feed(InputEntry(3, UsbReport({0xFF})), samples);
  usb.Feed(InputEntry(4, UsbReport({0x41, 0x10, 0xBE, 0xEF})), samples);  // an answer: no sample
  // Four samples: the three records plus the 0xFF no-light report, which yields a dark sample
  // stamped with its report's time 3; the type answer adds none.
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ((std::array{samples[0].u, samples[0].v}), (std::array{500.5, 300.25}));
  EXPECT_TRUE(samples[0].light && samples[0].valid && samples[1].valid);
  EXPECT_FALSE(samples[2].light);
  EXPECT_FALSE(samples[3].light);
  EXPECT_EQ(samples[3].timeMs, 3u);

  SampleDecoder serial;
  serial.Reset(view::LinkKind::kSerial);
  // After the stray byte and the idle frame come beyond and then inside, giving three samples: a
  // dark one, an invalid one and a valid one. The stray byte yields nothing.
  std::vector<uint8_t> line{0x5A, 0xFF};  // a stray byte, an idle frame
  line.insert(line.end(), beyond.begin(), beyond.end());
  line.insert(line.end(), inside.begin(), inside.end());
  samples.clear();
  // Five-byte pieces cut records across entries, so the decoder must keep partial frames between
  // Feed calls.
  for (size_t at = 0; at < line.size(); at += 5) {  // in pieces, as reads come
    serial.Feed(InputEntry(10, {line.begin() + at, line.begin() + std::min(at + 5, line.size())}), samples);
  }
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_FALSE(samples[0].light);
  EXPECT_FALSE(samples[1].valid);
  EXPECT_TRUE(samples[2].valid);
  EXPECT_EQ(samples[2].u, 500.5);
}

// 342 u nodes 3 apart and 600 v nodes 1 apart span 1026 by 600 camera units, the extent that
// margins and the layout below are measured against.
view::DriverCalibration Grid(std::vector<CameraPoint> outline) {
  view::DriverCalibration c;
  c.uNodeCount = 342;
  c.uNodeStep = 3;
  c.vNodeCount = 600;
  c.vNodeStep = 1;
  c.outline = std::move(outline);
  return c;
}

TEST(Verdict, TheSmallestMarginAndItsEdge) {
  // Margins are percentages of the grid's extent on each axis. Well aimed: left 102.6/1026 = 10%,
  // top 30/600 = 5%, right 76/1026 ≈ 7.4%, bottom 30/600 = 5%, and top is the edge reported for
  // the tie. Close to the right: 10/1026. Beyond the bottom: 612 is 12 past 600, which is -2%.
  struct Case {
    const char* name;
    std::vector<CameraPoint> outline;
    bool known, inside;
    double smallest;
    Edge edge;
  } cases[] = {
      {"well aimed", {{102.6, 60}, {900, 30}, {950, 570}, {110, 540}}, true, true, 5.0, Edge::kTop},
      {"close to the right",
       {{200, 100}, {1016, 100}, {1000, 500}, {200, 500}},
       true,
       true,
       10.0 / 1026 * 100,
       Edge::kRight},
      {"beyond the bottom", {{200, 100}, {800, 100}, {800, 612}, {200, 590}}, true, false, -2.0, Edge::kBottom},
      {"no calibration", {}, false, false, 0, Edge::kLeft},
  };
  for (const Case& c : cases) {
    const Verdict verdict = JudgeScreen(Grid(c.outline));
    EXPECT_EQ(verdict.known, c.known) << c.name;
    EXPECT_EQ(verdict.inside, c.inside) << c.name;
    // An unknown verdict has no margin, so only known and inside are compared.
    if (!c.known) continue;
    EXPECT_NEAR(verdict.smallestPercent, c.smallest, 1e-9) << c.name;
    EXPECT_EQ(verdict.smallestEdge, c.edge) << c.name;
  }
}

TEST(ViewScene, TheFrameIsDrawnToScaleAndTheTextsReadAsAnInstallerNeedsThem) {
  // Fitting 1026 by 600 into 600 by 400 is width-bound: the height becomes 600 × 600 / 1026 ≈
  // 350.9, drawn as 351, centred with (400 - 351) / 2 ≈ 24 above it, so the top is 20 + 24 = 44
  // and the far corner is (610, 395).
  const FrameLayout layout(1026, 600, {10, 20, 600, 400});
  EXPECT_EQ(layout.Frame(), (PixelRect{10, 44, 600, 351}));
  EXPECT_EQ(layout.ToPixels({0, 0}), (PixelPoint{10, 44}));
  EXPECT_EQ(layout.ToPixels({1026, 600}), (PixelPoint{610, 395}));
  EXPECT_EQ(layout.ToPixels({513, 300}), (PixelPoint{310, 219}));
  // The trail fades from 1 at age 0, through 0.5 at 500 ms, to 0 at 1000 ms.
  EXPECT_EQ(TrailStrength(0), 1.0);
  EXPECT_EQ(TrailStrength(500), 0.5);
  EXPECT_EQ(TrailStrength(1000), 0.0);

  const Texts texts = DefaultTexts();
  Verdict verdict = JudgeScreen(Grid({{102.6, 60}, {900, 30}, {950, 570}, {110, 540}}));
  EXPECT_EQ(VerdictLines(verdict, texts), (std::vector<std::string>{"螢幕完全在鏡頭視野內", "最小邊距 5.0%（上邊）"}));
  verdict = JudgeScreen(Grid({{200, 100}, {800, 100}, {800, 612}, {200, 590}}));
  EXPECT_EQ(VerdictLines(verdict, texts), (std::vector<std::string>{"螢幕超出鏡頭視野", "超出 2.0%（下邊）"}));
  EXPECT_EQ(VerdictLines(Verdict{}, texts), (std::vector<std::string>{"尚無定位資料，無法判斷"}));
  // 75,400 ms reads as 1:15, and 150,000 bytes, about 146.5 KiB, read as 147 KB.
  EXPECT_EQ(RecordingLine(75'400, 150'000, texts), "錄製中 1:15，147 KB");

  ViewState state;
  // A default state, with no block present, yields only the waiting line.
  EXPECT_EQ(StatusLines(state, texts), (std::vector<std::string>{"白板程式未執行，等待中…"}));
  state.blockPresent = true;
  state.driver = view::Writer::kSerialDriver;
  state.preMode = 9;
  state.identity = view::BoardIdentity{};
  state.identity->link = view::LinkKind::kSerial;
  state.identity->serialPort = 3;
  state.identity->typeReply = std::array<uint8_t, 4>{0x41, 0x10, 0xBE, 0xEF};
  state.light = true;
  // The limits 1200 and 75 in the expected line are not part of the state set here; the true flag
  // adds the alarm line that follows.
  state.abnormal = {1200, 3, true};
  state.samplesPerSecond = 100;
  state.invalid = 2;
  state.dropped = 17;
  EXPECT_EQ(StatusLines(state, texts),
            (std::vector<std::string>{"驅動程式：ZelvoCom（序列埠）", "狀態 preMode：9", "接收器：COM3",
                                      "型號 41，版本 10", "光點：有", "異常光：連續亮 1200／1200，恢復 3／75",
                                      "偵測到異常光！", "每秒取樣：100", "無效取樣：2　遺失：17"}));
}

// The program loads its texts from its string table: the same texts, by the same ids.
TEST(ViewTexts, TheStringTableHoldsTheTextsByTheirIds) {
  // Reads the resource script's STRINGTABLE block, where each entry line is two spaces, a decimal
  // id and a quoted text, and maps id to text.
  std::ifstream in(VIEW_RESOURCE_SCRIPT);
  ASSERT_TRUE(in) << VIEW_RESOURCE_SCRIPT;
  std::map<uint32_t, std::string> table;
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line == "STRINGTABLE") inTable = true;
    if (line == "END") inTable = false;
    std::smatch match;
    if (inTable && std::regex_match(line, match, std::regex(R"re(  (\d+) "(.*)")re"))) {
      table[static_cast<uint32_t>(std::stoul(match[1]))] = match[2];
    }
  }
  const Texts texts = DefaultTexts();
  // The table has one entry fewer than Texts because id 0 has none; ids 1 through text::kCount - 1
  // must match exactly.
  ASSERT_EQ(table.size(), texts.size() - 1);
  for (uint32_t id = 1; id < text::kCount; ++id) EXPECT_EQ(table[id], texts[id]) << "string " << id;
}

// The view beside a driver on the simulated PC, ticking every 30 ms as the
// window's timer does.
class ViewBesideADriver : public testing::TestWithParam<sessions::DriverKind> {};

TEST_P(ViewBesideADriver, ShowsTheSpotWhereTheCameraPutThePenAndRecordsWhatTheDriverMet) {
  const receiver::BoardConfig config = receiver::CalibratedBoardConfig();
  sessions::BoardSession session(GetParam());
  receiver::PenScript pen;
  pen.Wait(15'000).Press(300, 200).Hold(1'000).MoveTo(700, 500, 500).Lift().Wait(2'000);
  session.PlugModel(config, pen.Build(), false);
  ReceiverView view(session.Block());
  std::string recording;
  // Ticks the view every 30 ms from time 0 with the session's time, and gathers any recording
  // bytes each tick yields.
  session.Kernel().SchedulePeriodic(0, 30, [&] {
    view.Tick(static_cast<uint32_t>(session.Now()));
    recording += view.TakeRecordingBytes();
  });
  session.Start();
  session.RunFor(14'000);
  ASSERT_TRUE(view.State().DriverRuns());
  // At 14 s the pen hasn't pressed yet; assigning StartRecording's output replaces whatever the
  // string held before.
  recording = view.StartRecording(static_cast<uint32_t>(session.Now()), "2024-05-02 14:03:07");
  session.RunFor(1'800);  // the pen has held still at (300, 200) for 800 ms

  const ViewState& state = view.State();
  // The expected spot is the pen's board position projected through a camera model built from the
  // same config; 1.5 camera units allow for noise.
  const receiver::CameraPoint seen = receiver::CameraModel(receiver::CameraOf(config)).Project(300, 200);
  ASSERT_TRUE(state.spot);
  EXPECT_NEAR(state.spot->u, seen.u, 1.5);
  EXPECT_NEAR(state.spot->v, seen.v, 1.5);
  EXPECT_TRUE(state.light);
  EXPECT_NEAR(state.samplesPerSecond, 100, 3);
  EXPECT_EQ(state.invalid, 0u);
  EXPECT_EQ(state.dropped, 0u);
  ASSERT_FALSE(state.trail.empty());
  EXPECT_LT(state.trail.front().ageMs, ReceiverView::kTrailMs);
  EXPECT_TRUE(state.verdict.known);
  EXPECT_TRUE(state.verdict.inside);
  EXPECT_GT(state.verdict.smallestPercent, 2.0);
  EXPECT_EQ(state.driver,
            GetParam() == sessions::DriverKind::kUsb ? view::Writer::kUsbDriver : view::Writer::kSerialDriver);

  session.RunFor(3'000);  // the pen lifted more than a second ago
  EXPECT_FALSE(view.State().light);
  EXPECT_FALSE(view.State().spot);
  EXPECT_TRUE(view.State().trail.empty());
  recording += view.StopRecording();

  // Begun while the driver tracked, the recording replays to the calls it holds.
  const receiver::ReplayResult replay =
      receiver::ReplayOfBytes(std::span(reinterpret_cast<const uint8_t*>(recording.data()), recording.size()));
  ASSERT_TRUE(replay.replay) << replay.error;
  std::vector<sessions::PointerAction> recorded;
  // Only each call's time, flags and deltas are compared against the second run.
  for (const auto& call : replay.replay->pointer)
    recorded.push_back({call.at, call.call.flags, call.call.dx, call.call.dy});
  ASSERT_GT(recorded.size(), 10u);
  // A fresh session fed the replay for 25 s must make the driver issue the same pointer calls; an
  // empty string from FirstDifference means the two sequences agree.
  sessions::BoardSession again(GetParam());
  again.PlugReplay(*replay.replay);
  again.Start();
  again.RunFor(25'000);
  EXPECT_EQ(sessions::FirstDifference(recorded, again.Pointer()), "");
}

// Runs the test once per driver, each instance named by DriverName.
INSTANTIATE_TEST_SUITE_P(BothDrivers, ViewBesideADriver,
                         testing::Values(sessions::DriverKind::kUsb, sessions::DriverKind::kSerial),
                         [](const auto& info) { return std::string(sessions::DriverName(info.param)); });

}  // namespace
}  // namespace wb::receiverview
