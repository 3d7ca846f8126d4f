// The regression corpus of recordings (tests/corpus/): each case is a
// recording and the pointer trace its replay must give.
//
//   corpus-tool add RECORDING NAME [--corpus DIR]
//       turns a recording (from the receiver view's Record button, say) into
//       the case DIR/NAME: replays it through its own driver on the
//       simulated PC, keeps the recording and writes the replay's pointer
//       trace as the expected one; says whether the replay agrees with the
//       pointer calls the recorded driver made.
//   corpus-tool check CASE_DIR
//       replays the case and compares the trace action by action; fails on
//       the first pointer action that differs, saying where.
//   corpus-tool make-model-cases DIR
//       records the model's scenarios (writing across the whole screen, a
//       calibration, stray light, the board unplugged mid-stroke) through
//       both drivers and makes a case of each, its expected trace the one
//       the recorded driver made.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "recording/recording_format.h"
#include "sim/receiver/replay.h"
#include "tests/support/board_session.h"

namespace wb::sessions {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordingFile = "recording.wbrec";
constexpr const char* kTraceFile = "expected.trace";
// How long the replay runs past the recording's last record.
constexpr uint64_t kAfterEndMs = 3'000;
// Longer than either driver takes to start and track.
constexpr uint64_t kStartUpAllowanceMs = 60'000;

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

struct Replayed {
  std::vector<PointerAction> trace;
  receiver::Replay replay;
  uint32_t lengthMs = 0;
};

std::optional<Replayed> Replay(const std::string& bytes, std::string& error) {
  const recording::ParsedRecording parsed =
      recording::ParseRecording(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!parsed.recording) {
    error = parsed.error;
    return std::nullopt;
  }
  receiver::ReplayResult result = receiver::ReplayOf(*parsed.recording);
  if (!result.replay) {
    error = result.error;
    return std::nullopt;
  }
  Replayed replayed;
  replayed.replay = std::move(*result.replay);
  for (const recording::Record& record : parsed.recording->records) {
    replayed.lengthMs = std::max(replayed.lengthMs, record.timeMs);
  }
  const DriverKind driver =
      replayed.replay.link == recording::LinkKind::kSerial ? DriverKind::kSerial : DriverKind::kUsb;
  BoardSession session(driver);
  session.PlugReplay(replayed.replay);
  session.Start();
  // The driver's start-up comes first when the recording began while it tracked.
  session.RunReplay(kAfterEndMs, replayed.lengthMs + kStartUpAllowanceMs);
  replayed.trace = session.Pointer();
  return replayed;
}

std::vector<PointerAction> RecordedCalls(const receiver::Replay& replay) {
  std::vector<PointerAction> calls;
  for (const receiver::TimedPointerCall& call : replay.pointer) {
    calls.push_back({call.at, call.call.flags, call.call.dx, call.call.dy});
  }
  return calls;
}

int Add(const fs::path& recordingPath, const std::string& name, const fs::path& corpus) {
  const std::optional<std::string> bytes = ReadFile(recordingPath);
  if (!bytes) {
    std::fprintf(stderr, "corpus-tool: cannot read %s\n", recordingPath.c_str());
    return 2;
  }
  std::string error;
  const std::optional<Replayed> replayed = Replay(*bytes, error);
  if (!replayed) {
    std::fprintf(stderr, "corpus-tool: %s: %s\n", recordingPath.c_str(), error.c_str());
    return 2;
  }
  const fs::path folder = corpus / name;
  fs::create_directories(folder);
  if (!WriteFile(folder / kRecordingFile, *bytes) || !WriteFile(folder / kTraceFile, FormatTrace(replayed->trace))) {
    std::fprintf(stderr, "corpus-tool: cannot write %s\n", folder.c_str());
    return 2;
  }
  for (const std::string& note : replayed->replay.notes) std::printf("note: %s\n", note.c_str());
  const std::string agreement = FirstDifference(RecordedCalls(replayed->replay), replayed->trace);
  std::printf("%s: %zu pointer actions in %.1f s; against the recorded driver's own calls: %s\n", folder.c_str(),
              replayed->trace.size(), replayed->lengthMs / 1000.0, agreement.empty() ? "identical" : agreement.c_str());
  return 0;
}

int Check(const fs::path& folder) {
  const std::optional<std::string> bytes = ReadFile(folder / kRecordingFile);
  const std::optional<std::string> traceText = ReadFile(folder / kTraceFile);
  const std::optional<std::vector<PointerAction>> expected = traceText ? ParseTrace(*traceText) : std::nullopt;
  if (!bytes || !expected) {
    std::fprintf(stderr, "%s: needs %s and a readable %s\n", folder.c_str(), kRecordingFile, kTraceFile);
    return 2;
  }
  std::string error;
  const std::optional<Replayed> replayed = Replay(*bytes, error);
  if (!replayed) {
    std::fprintf(stderr, "%s: %s\n", folder.c_str(), error.c_str());
    return 1;
  }
  const std::string difference = FirstDifference(*expected, replayed->trace);
  if (!difference.empty()) {
    std::printf("%s: %s\n", folder.c_str(), difference.c_str());
    return 1;
  }
  std::printf("%s: %zu pointer actions as expected\n", folder.c_str(), replayed->trace.size());
  return 0;
}

// --- the model's scenarios -------------------------------------------------------------

// Time for either driver to reach tracking after the board is plugged in.
constexpr receiver::BoardTime kTrackingFromMs = 15'000;

struct Scenario {
  const char* name;
  const char* what;
  receiver::PenTimeline pen;
  std::optional<uint64_t> calibrationAtMs;
  std::optional<uint64_t> unplugAtMs;
  uint64_t lengthMs;
  // Later pen work, from this time after the start on.
  std::optional<std::pair<uint64_t, receiver::PenTimeline>> later = std::nullopt;
};

receiver::PenTimeline AcrossTheScreen() {
  receiver::PenScript pen;
  pen.Wait(kTrackingFromMs);
  // Along the border, 2 px inside every edge, then both diagonals.
  pen.Press(2, 2).MoveTo(1021, 2, 1500).MoveTo(1021, 765, 1200).MoveTo(2, 765, 1500).MoveTo(2, 2, 1200).Lift();
  pen.Wait(400).Press(2, 2).MoveTo(1021, 765, 1500).Lift().Wait(400).Press(1021, 2).MoveTo(2, 765, 1500).Lift();
  // Lines of handwriting down the screen, and taps.
  for (int row = 0; row < 6; ++row) {
    const double y = 60 + row * 125;
    pen.Wait(300).Press(40, y);
    for (int letter = 0; letter < 8; ++letter) pen.MoveTo(40 + (letter + 1) * 118, y + (letter % 2 ? 30 : -30), 180);
    pen.Lift();
  }
  pen.Wait(300).Tap(512, 384).Wait(300).Tap(100, 700).Wait(1000);
  return pen.Build();
}

receiver::PenTimeline WriteAfterCalibration() {
  receiver::PenScript pen;
  pen.Press(300, 300).MoveTo(700, 500, 1000).Lift().Wait(300).Tap(600, 200).Wait(1000);
  return pen.Build();
}

receiver::PenTimeline StrayLight() {
  receiver::PenScript pen;
  pen.Wait(kTrackingFromMs).Press(200, 600).MoveTo(500, 650, 600).Lift().Wait(500);
  pen.StrayLight(900, 120);  // a lamp's reflection until the board learns its background again
  pen.Wait(20'000).Press(300, 300).MoveTo(600, 420, 800).Lift().Wait(1000);
  return pen.Build();
}

receiver::PenTimeline UnplugMidStroke() {
  receiver::PenScript pen;
  pen.Wait(kTrackingFromMs).Press(100, 100).MoveTo(900, 700, 2000).Lift();
  return pen.Build();
}

std::vector<Scenario> Scenarios() {
  const receiver::PenTimeline across = AcrossTheScreen();
  const receiver::PenTimeline stray = StrayLight();
  return {
      {"writing", "writing across the whole screen", across, std::nullopt, std::nullopt, across.end + 2'000},
      {"calibration", "a 4 x 3 calibration, then writing", receiver::PenScript().Wait(1'000).Build(), kTrackingFromMs,
       std::nullopt, 65'000, std::pair{uint64_t{60'000}, WriteAfterCalibration()}},
      {"stray-light", "stray light until a background detect clears it", stray, std::nullopt, std::nullopt,
       stray.end + 2'000},
      {"unplugged", "the board unplugged mid-stroke", UnplugMidStroke(), std::nullopt, kTrackingFromMs + 1'000,
       kTrackingFromMs + 15'000},
  };
}

int MakeModelCases(const fs::path& corpus) {
  int failures = 0;
  for (const Scenario& scenario : Scenarios()) {
    for (const DriverKind driver : {DriverKind::kUsb, DriverKind::kSerial}) {
      BoardSession session(driver);
      session.PlugModel(receiver::CalibratedBoardConfig(), scenario.pen, scenario.calibrationAtMs.has_value());
      if (scenario.calibrationAtMs) session.RequestCalibrationAt(*scenario.calibrationAtMs, 4, 3, 5);
      if (scenario.unplugAtMs) session.UnplugAt(*scenario.unplugAtMs);
      if (scenario.later) session.ScriptAt(scenario.later->first, scenario.later->second);
      session.Record();
      session.Start();
      // The size of the writing alone, once the driver tracks.
      session.RunFor(kTrackingFromMs);
      const size_t tracking = session.RecordingBytes().size();
      session.RunFor(scenario.lengthMs - kTrackingFromMs);
      const std::vector<PointerAction> trace = session.Pointer();
      const std::string name = std::string(scenario.name) + (driver == DriverKind::kUsb ? "-usb" : "-serial");
      const fs::path folder = corpus / name;
      fs::create_directories(folder);
      WriteFile(folder / kRecordingFile, session.RecordingBytes());
      WriteFile(folder / kTraceFile, FormatTrace(trace));

      std::string error;
      const std::optional<Replayed> replayed = Replay(session.RecordingBytes(), error);
      const std::string agreement = replayed ? FirstDifference(trace, replayed->trace) : error;
      const double minutes = (scenario.lengthMs - kTrackingFromMs) / 60'000.0;
      std::printf("%-20s %-48s %5zu pointer actions, %7zu bytes (%.0f KiB a minute once tracking); replay: %s\n",
                  name.c_str(), scenario.what, trace.size(), session.RecordingBytes().size(),
                  (session.RecordingBytes().size() - tracking) / 1024.0 / minutes,
                  agreement.empty() ? "identical" : agreement.c_str());
      if (replayed) {
        for (const std::string& note : replayed->replay.notes) std::printf("    note: %s\n", note.c_str());
      }
      if (!agreement.empty()) ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

int Usage() {
  std::fputs(
      "usage: corpus-tool add RECORDING NAME [--corpus DIR]\n"
      "       corpus-tool check CASE_DIR\n"
      "       corpus-tool make-model-cases DIR\n",
      stderr);
  return 2;
}

}  // namespace
}  // namespace wb::sessions

int main(int argc, char** argv) {
  using namespace wb::sessions;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "add") {
    std::filesystem::path corpus = CORPUS_DIR;
    if (args.size() == 5 && args[3] == "--corpus") corpus = args[4];
    return Add(args[1], args[2], corpus);
  }
  if (args.size() == 2 && args[0] == "check") return Check(args[1]);
  if (args.size() == 2 && args[0] == "make-model-cases") return MakeModelCases(args[1]);
  return Usage();
}
