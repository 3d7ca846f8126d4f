// suite-demo: ZelvoHID on a simulated PC with the receiver model behind its
// USB link. A person calibrates with 9 targets, writes a word on the board,
// draws a frame along the screen's border and taps its corners; the journal
// of the PC scrolls by, the pointer's distance from the pen is given per
// region of the screen, and a picture of the pen's true path against the
// pointer's path is written to a file.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hiddriver/usb_driver.h"
#include "sim/receiver/sim_hid_bus.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_os.h"
#include "shared/shared_block.h"
#include "sim/receiver/pen_script.h"
#include "tools/demo/journal_printer.h"
#include "tools/demo/pen_figures.h"
#include "tools/demo/svg_plot.h"

namespace {

using wb::platform::sim::JournalEntry;
using wb::platform::sim::SimMachine;
using wb::platform::sim::SimOs;
using wb::receiver::PenScript;
using wb::sim::Kernel;
using wb::sim::VirtualTime;

// Default picture path, relative to the working directory; main creates its parent directories
// before writing the file.
constexpr const char* kDefaultPicture = "build/demo/pen-vs-pointer.svg";
// The frame and the corner taps lie this many pixels inside the screen's border.
constexpr double kEdgeInset = 4;

// Hardware settings text placed at C:\suite\HW.txt in the simulated machine's files, one name and
// value per line, for the driver process to find there.
const char* const kHwText =
    "R_Start 200\nH 1239\nR_Mode 22\nBuffThr 88\nR 0\nbwuse 0\nmaxW 16\nPreSet 0\nV 0\nSide 0\nCalAlg 0\n"
    "dL 0\ndR 0\ndT 0\ndB 0\nmaxOn 0\nBeepOn 1.0\nDotOn 1\nspX 0.0\nspY 0.0\nmoveThr 3\nHwEntry22 0\nVInfo 0\n"
    "Bar 1\nHoldRightClickMode 0\nSignKMode 0\nspare1 0\nspare2 0\nspare3 0\nvendorID 0\nproductID 0\n";

// "HELLO" in straight strokes (and an ellipse for the O), in letter cells
// 80 x 160 pixels, 110 pixels apart.
std::vector<wb::demo::Polyline> Word(double left, double top) {
  // Each letter occupies a w by h cell, letter i starting i * step pixels right of `left`. The
  // lambda maps cell coordinates in 0..1 to pixels: with Word(240, 250), letter 2 at (1, 1) is
  // (240 + 220 + 80, 250 + 160) = (540, 410).
  const double w = 80, h = 160, step = 110;
  auto at = [&](int letter, double x, double y) { return wb::demo::Point{left + letter * step + x * w, top + y * h}; };
  std::vector<wb::demo::Polyline> strokes{
      {at(0, 0, 0), at(0, 0, 1)},
      {at(0, 1, 0), at(0, 1, 1)},
      {at(0, 0, 0.5), at(0, 1, 0.5)},  // H
      {at(1, 1, 0), at(1, 0, 0), at(1, 0, 1), at(1, 1, 1)},
      {at(1, 0, 0.5), at(1, 0.8, 0.5)},         // E
      {at(2, 0, 0), at(2, 0, 1), at(2, 1, 1)},  // L
      {at(3, 0, 0), at(3, 0, 1), at(3, 1, 1)},  // L
  };
  wb::demo::Polyline o;
  // 33 points for i = 0..32, so the last point repeats the first and the ellipse closes. The angle
  // starts at -pi/2, where sin is -1 and y is 0, so the O begins at the top centre of its cell,
  // because y grows downward.
  for (int i = 0; i <= 32; ++i) {
    const double angle = -M_PI / 2 + 2 * M_PI * i / 32;
    o.push_back(at(4, 0.5 + 0.5 * std::cos(angle), 0.5 + 0.5 * std::sin(angle)));
  }
  strokes.push_back(o);
  return strokes;
}

// Scales the entry's b and c from 0..65535 to the 1024 x 768 screen. For example, b = 32768 gives
// x = 32768 * 1024 / 65535, about 512.0.
std::pair<double, double> PointerPixel(const JournalEntry& move) {
  return {move.b * 1024.0 / 65535.0, move.c * 768.0 / 65535.0};
}

// Exact equality, so an entry that adds any other flag to move and absolute, or lacks either one,
// is not counted as a move.
bool IsAbsoluteMove(const JournalEntry& event) {
  return event.a == (wb::platform::kMouseMove | wb::platform::kMouseAbsolute);
}

// The pointer's strokes: from each left-button press to its release.
std::vector<wb::demo::Polyline> PointerStrokes(const std::vector<JournalEntry>& events, VirtualTime from) {
  // A press opens a new stroke, seeded with the last known pointer position when a move has come
  // before it. Moves made while the button is down extend that stroke, and a release only ends the
  // extending.
  std::vector<wb::demo::Polyline> strokes;
  std::optional<std::pair<double, double>> last;
  bool down = false;
  for (const JournalEntry& event : events) {
    // Events before `from` are dropped entirely, their positions included. A press soon after
    // `from` can therefore start an empty stroke that gets its first point from the next move.
    if (event.time < from) continue;
    if (IsAbsoluteMove(event)) {
      last = PointerPixel(event);
      if (down) strokes.back().push_back(*last);
    } else if (event.a == wb::platform::kMouseLeftDown) {
      down = true;
      strokes.push_back({});
      if (last) strokes.back().push_back(*last);
    } else if (event.a == wb::platform::kMouseLeftUp) {
      down = false;
    }
  }
  return strokes;
}

// Unlike PointerStrokes, this keeps every mouse event from the start, calibration included, at its
// kernel time. SamplePen reads the track at scriptStart plus a script time.
wb::demo::PointerTrack PointerTrack(const std::vector<JournalEntry>& events) {
  wb::demo::PointerTrack track;
  for (const JournalEntry& event : events) {
    if (IsAbsoluteMove(event)) {
      track.Move(event.time, PointerPixel(event));
    } else if (event.a == wb::platform::kMouseLeftDown || event.a == wb::platform::kMouseLeftUp) {
      track.Button(event.time, event.a == wb::platform::kMouseLeftDown);
    }
  }
  return track;
}

// suite-demo [--camera aimed|beyond-grid] [PICTURE]
struct Options {
  std::filesystem::path picture = kDefaultPicture;
  std::string camera = "aimed";  // the camera of the board's type, or the wide one that sees beyond its grid
};

// `--camera` takes the next word only when it is one of the two camera names. Otherwise `--camera`
// falls to the dash check and the whole parse fails. Any other word without a leading dash becomes
// the picture path, and the last such word wins.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--camera" && i + 1 < argc &&
        (std::string(argv[i + 1]) == "aimed" || std::string(argv[i + 1]) == "beyond-grid")) {
      options.camera = argv[++i];
    } else if (word.starts_with("-")) {
      return std::nullopt;
    } else {
      options.picture = word;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: suite-demo [--camera aimed|beyond-grid] [PICTURE]\n");
    return 2;
  }
  const std::filesystem::path picturePath = options->picture;
  std::printf(
      "Whiteboard suite demo: ZelvoHID on a simulated PC, the receiver on its USB port.\n"
      "Times are virtual (the simulation runs faster than real time).\n\n");

  // The bus, the machine, the board and the periodic preMode check all run on this kernel. The
  // demo advances only through the RunFor and RunUntilCondition calls below.
  Kernel kernel(2024);
  wb::sim::SimHidBus bus(kernel);
  wb::platform::sim::NoSerialPorts serialPorts;
  SimMachine machine(kernel, bus, serialPorts);
  // Turns a bus unplug into the machine's device-remove-complete broadcast for an interface, so
  // processes on the simulated PC are told the receiver went away.
  bus.SetUnplugListener([&](wb::sim::SimHidBus::DeviceId) {
    machine.BroadcastDeviceChange(wb::platform::kDeviceRemoveComplete, wb::platform::kDeviceTypeInterface);
  });
  // The file must be in place before the driver process starts further down.
  machine.files().AddFile("C:\\suite\\HW.txt", kHwText);
  wb::demo::JournalPrinter printer(stdout);
  // Every journal entry goes to the printer as soon as it is recorded, so the journal scrolls
  // while the kernel runs.
  machine.journal().SetListener([&](const JournalEntry& entry) { printer.Print(entry); });

  // The tray application's part: the shared block and the calibration screen.
  std::optional<wb::shared::SharedBlock> block;
  SimOs tray(machine, "Velmora", "C:\\suite\\Velmora.exe");
  // The tray's start function creates and initialises the shared block, then sleeps forever so its
  // process keeps running.
  tray.Start([&](wb::platform::Os& os) {
    block.emplace(os.sharedMemory.Create(wb::shared::kBlockName, wb::shared::kBlockSize, wb::shared::kBlockProtection));
    block->WriteTrayInitialValues();
    block->SetGrid(4, 3, 5);
    for (;;) os.clock.Sleep(60'000);
  });
  // Advances the kernel by 1 so the tray's start function runs and `block` is filled before it is
  // dereferenced below.
  kernel.RunFor(1);

  wb::receiver::BoardConfig boardConfig;  // never calibrated
  // The board keeps the default configuration unless the beyond-grid camera was asked for.
  if (options->camera == "beyond-grid") boardConfig.camera = wb::receiver::BeyondGridCamera();
  auto board = std::make_shared<wb::sim::UsbReceiver>(kernel, boardConfig);
  bus.Plug(board);
  std::vector<std::pair<double, double>> targets;
  // The person sees each target on the calibration screen and touches it.
  machine.CreateWindow(tray.process(), wb::shared::names::kCalibrationWindowTitle,
                       [&](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
                         if (message != wb::shared::kCalibrationReportMessage || lParam == 0) return 0;
                         targets.push_back({static_cast<double>(wParam), static_cast<double>(lParam)});
                         board->SetScript(PenScript()
                                              .Wait(350)
                                              .Press(static_cast<double>(wParam), static_cast<double>(lParam))
                                              .Hold(450)
                                              .Lift()
                                              .Build());
                         return 0;
                       });

  // Starts from the value the tray wrote, so only later changes are noted. The periodic task then
  // compares on every tick of 1 and prints each new preMode once.
  int32_t lastPreMode = block->PreModeValue();
  kernel.SchedulePeriodic(kernel.Now(), 1, [&] {
    const int32_t value = block->PreModeValue();
    if (value == lastPreMode) return;
    lastPreMode = value;
    printer.Note(kernel.Now(), "ZelvoHID",
                 "preMode = " + std::to_string(value) + " (" + wb::shared::PreModeName(value) + ")");
  });

  SimOs driver(machine, "ZelvoHID", "C:\\suite\\ZelvoHID.exe");
  driver.Start([](wb::platform::Os& os) { wb::hiddriver::RunUsbDriver(os); });
  // Runs the kernel until preMode equals `value` or `within` has passed from now. The demo treats
  // the result of RunUntilCondition as success or failure.
  const auto reached = [&](int32_t value, VirtualTime within) {
    return kernel.RunUntilCondition([&] { return block->PreModeValue() == value; }, kernel.Now() + within);
  };
  // Startup must bring preMode to 9 within 60'000; the failure message calls that state tracking.
  if (!reached(9, 60'000)) {
    std::printf("\nThe driver did not reach tracking.\n");
    return 1;
  }

  kernel.RunFor(1'000);
  printer.Note(kernel.Now(), "Velmora", "the user chooses Calibrate, 9 points");
  // Requests a 3 x 3 calibration through the shared block. The run then expects preMode 5 within
  // 2'000 and a return to 9 within 120'000, while the window handler above touches each target the
  // driver reports.
  block->SetGrid(3, 3, 5);
  block->SetCalibF(1);
  if (!reached(5, 2'000) || !reached(9, 120'000)) {
    std::printf("\nThe calibration did not finish.\n");
    return 1;
  }

  // The person writes "HELLO", then draws a frame just inside the screen's
  // border and taps its corners.
  kernel.RunFor(1'000);
  wb::demo::PenPlan hello;
  // Word(240, 250) puts the cells between x 240 and 240 + 4 * 110 + 80 = 760 and between y 250 and
  // 410, well inside the screen.
  for (const wb::demo::Polyline& stroke : Word(240, 250)) hello.Stroke("HELLO (interior)", stroke);
  // Taken just before the script is handed over. SamplePen adds script times to it to look up the
  // pointer on the kernel's clock.
  const VirtualTime helloFrom = kernel.Now();
  printer.Note(kernel.Now(), "person", "writes \"HELLO\" on the board");
  board->SetScript(hello.Build());
  // Runs the whole script plus 500 more, so the pointer events after the last lift are recorded
  // before the frame starts.
  kernel.RunFor(hello.Length() + 500);

  wb::demo::PenPlan edges;
  wb::demo::AddFrameAndCorners(edges, 1024, 768, kEdgeInset);
  const VirtualTime edgesFrom = kernel.Now();
  printer.Note(kernel.Now(), "person", "draws a frame 4 px inside the screen's border and taps its four corners");
  board->SetScript(edges.Build());
  kernel.RunFor(edges.Length() + 500);
  // Writes out any run of folded pointer moves the printer still holds, before the summary
  // follows.
  printer.Flush();

  // Pen against pointer.
  const std::vector<JournalEntry> mouse = machine.journal().OfKind(JournalEntry::Kind::kMouseEvent);
  const wb::demo::PointerTrack track = PointerTrack(mouse);
  std::vector<wb::demo::PenSample> samples = wb::demo::SamplePen(hello, track, helloFrom);
  for (wb::demo::PenSample& sample : wb::demo::SamplePen(edges, track, edgesFrom)) samples.push_back(sample);
  const std::vector<std::string> table = wb::demo::FormatTable(wb::demo::RegionTable(samples));

  wb::demo::PenVsPointer picture;
  for (const wb::demo::PenPlan* plan : {&hello, &edges}) {
    for (const wb::demo::PlannedStroke& stroke : plan->Strokes()) picture.pen.push_back(stroke.points);
  }
  // Starting at helloFrom leaves the calibration touches out of the red pointer strokes.
  picture.pointer = PointerStrokes(mouse, helloFrom);
  picture.targets = targets;
  // Every sample taken while the left button was not down becomes an orange cross at the pen's
  // position.
  for (const wb::demo::PenSample& sample : samples) {
    if (!sample.pointer) picture.noPointer.push_back(sample.pen);
  }
  picture.caption = "simulated PC, ZelvoHID, 9 targets, camera " + options->camera;
  picture.table = table;

  std::error_code error;
  // Directory errors are collected in `error` rather than thrown.
  if (picturePath.has_parent_path()) std::filesystem::create_directories(picturePath.parent_path(), error);
  // A temporary stream writes the whole SVG and closes at the end of the statement.
  std::ofstream(picturePath) << wb::demo::RenderSvg(picture);

  std::printf("\nSummary (camera %s)\n", options->camera.c_str());
  std::printf(
      "  strokes: %zu for \"HELLO\", %zu at the edges and corners; pointer strokes (left button down to up): "
      "%zu\n",
      hello.Strokes().size(), edges.Strokes().size(), picture.pointer.size());
  std::printf(
      "  pointer against the pen, per region (a pen sample every %llu ms while the pen is down, from %llu ms after "
      "each press):\n",
      static_cast<unsigned long long>(wb::demo::kSampleMs), static_cast<unsigned long long>(wb::demo::kSettleMs));
  for (const std::string& line : table) std::printf("    %s\n", line.c_str());
  // Reads a first stored value of 3 as a 3 x 3 grid; any other value prints "no".
  std::printf("  calibration stored in the board: %s\n",
              board->Board().StoredCalibration()[0] == 3 ? "3 x 3 grid" : "no");
  std::printf("  picture of pen against pointer: %s\n", std::filesystem::absolute(picturePath).string().c_str());
  return 0;
}
