// suite-demo: ZelvoHID on a simulated PC with the receiver model behind its
// USB link. A person calibrates with 9 targets and then writes a word on the
// board; the journal of the PC scrolls by, and a picture of the pen's true
// path against the pointer's path is written to a file.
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
#include "tools/demo/svg_plot.h"

namespace {

using wb::platform::sim::JournalEntry;
using wb::platform::sim::SimMachine;
using wb::platform::sim::SimOs;
using wb::receiver::PenScript;
using wb::receiver::ScreenPoint;
using wb::sim::Kernel;
using wb::sim::VirtualTime;

constexpr const char* kDefaultPicture = "build/demo/pen-vs-pointer.svg";

const char* const kHwText =
    "R_Start 200\nH 1239\nR_Mode 22\nBuffThr 88\nR 0\nbwuse 0\nmaxW 16\nPreSet 0\nV 0\nSide 0\nCalAlg 0\n"
    "dL 0\ndR 0\ndT 0\ndB 0\nmaxOn 0\nBeepOn 1.0\nDotOn 1\nspX 0.0\nspY 0.0\nmoveThr 3\nHwEntry22 0\nVInfo 0\n"
    "Bar 1\nHoldRightClickMode 0\nSignKMode 0\nspare1 0\nspare2 0\nspare3 0\nvendorID 0\nproductID 0\n";

// "HELLO" in straight strokes (and an ellipse for the O), in letter cells
// 80 x 160 pixels, 110 pixels apart.
using Stroke = std::vector<ScreenPoint>;
std::vector<Stroke> Word(double left, double top) {
  const double w = 80, h = 160, step = 110;
  auto at = [&](int letter, double x, double y) { return ScreenPoint{left + letter * step + x * w, top + y * h}; };
  std::vector<Stroke> strokes{
      {at(0, 0, 0), at(0, 0, 1)},
      {at(0, 1, 0), at(0, 1, 1)},
      {at(0, 0, 0.5), at(0, 1, 0.5)},  // H
      {at(1, 1, 0), at(1, 0, 0), at(1, 0, 1), at(1, 1, 1)},
      {at(1, 0, 0.5), at(1, 0.8, 0.5)},         // E
      {at(2, 0, 0), at(2, 0, 1), at(2, 1, 1)},  // L
      {at(3, 0, 0), at(3, 0, 1), at(3, 1, 1)},  // L
  };
  Stroke o;
  for (int i = 0; i <= 32; ++i) {
    const double angle = -M_PI / 2 + 2 * M_PI * i / 32;
    o.push_back(at(4, 0.5 + 0.5 * std::cos(angle), 0.5 + 0.5 * std::sin(angle)));
  }
  strokes.push_back(o);
  return strokes;
}

PenScript Writing(const std::vector<Stroke>& strokes) {
  constexpr double kPixelsPerMs = 0.4;  // an unhurried hand
  PenScript script;
  script.Wait(300);
  for (const Stroke& stroke : strokes) {
    script.Press(stroke[0].x, stroke[0].y).Hold(60);
    for (size_t i = 1; i < stroke.size(); ++i) {
      const double length = std::hypot(stroke[i].x - stroke[i - 1].x, stroke[i].y - stroke[i - 1].y);
      script.MoveTo(stroke[i].x, stroke[i].y, static_cast<wb::receiver::BoardTime>(length / kPixelsPerMs) + 1);
    }
    script.Hold(60).Lift().Wait(300);
  }
  return script;
}

// The pointer's strokes: from each left-button press to its release.
std::vector<wb::demo::Polyline> PointerStrokes(const std::vector<JournalEntry>& events, VirtualTime from) {
  std::vector<wb::demo::Polyline> strokes;
  std::optional<std::pair<double, double>> last;
  bool down = false;
  for (const JournalEntry& event : events) {
    if (event.time < from) continue;
    if (event.a == (wb::platform::kMouseMove | wb::platform::kMouseAbsolute)) {
      last = {event.b * 1024.0 / 65535.0, event.c * 768.0 / 65535.0};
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

double DistanceToSegment(std::pair<double, double> p, ScreenPoint a, ScreenPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double lengthSquared = dx * dx + dy * dy;
  double t = lengthSquared > 0 ? ((p.first - a.x) * dx + (p.second - a.y) * dy) / lengthSquared : 0;
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(p.first - (a.x + t * dx), p.second - (a.y + t * dy));
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path picturePath = argc > 1 ? argv[1] : kDefaultPicture;
  std::printf(
      "Whiteboard suite demo: ZelvoHID on a simulated PC, the receiver on its USB port.\n"
      "Times are virtual (the simulation runs faster than real time).\n\n");

  Kernel kernel(2024);
  wb::sim::SimHidBus bus(kernel);
  wb::platform::sim::NoSerialPorts serialPorts;
  SimMachine machine(kernel, bus, serialPorts);
  bus.SetUnplugListener([&](wb::sim::SimHidBus::DeviceId) {
    machine.BroadcastDeviceChange(wb::platform::kDeviceRemoveComplete, wb::platform::kDeviceTypeInterface);
  });
  machine.files().AddFile("C:\\suite\\HW.txt", kHwText);
  wb::demo::JournalPrinter printer(stdout);
  machine.journal().SetListener([&](const JournalEntry& entry) { printer.Print(entry); });

  // The tray application's part: the shared block and the calibration screen.
  std::optional<wb::shared::SharedBlock> block;
  SimOs tray(machine, "Velmora", "C:\\suite\\Velmora.exe");
  tray.Start([&](wb::platform::Os& os) {
    block.emplace(os.sharedMemory.Create(wb::shared::kBlockName, wb::shared::kBlockSize, wb::shared::kBlockProtection));
    block->WriteTrayInitialValues();
    block->SetGrid(4, 3, 5);
    for (;;) os.clock.Sleep(60'000);
  });
  kernel.RunFor(1);

  auto board = std::make_shared<wb::sim::UsbReceiver>(kernel);  // never calibrated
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
  const auto reached = [&](int32_t value, VirtualTime within) {
    return kernel.RunUntilCondition([&] { return block->PreModeValue() == value; }, kernel.Now() + within);
  };
  if (!reached(9, 60'000)) {
    std::printf("\nThe driver did not reach tracking.\n");
    return 1;
  }

  kernel.RunFor(1'000);
  printer.Note(kernel.Now(), "Velmora", "the user chooses Calibrate, 9 points");
  block->SetGrid(3, 3, 5);
  block->SetCalibF(1);
  if (!reached(5, 2'000) || !reached(9, 120'000)) {
    std::printf("\nThe calibration did not finish.\n");
    return 1;
  }

  kernel.RunFor(1'000);
  const std::vector<Stroke> word = Word(240, 250);
  const PenScript writing = Writing(word);
  const VirtualTime writingFrom = kernel.Now();
  printer.Note(kernel.Now(), "person", "writes \"HELLO\" on the board");
  board->SetScript(writing.Build());
  kernel.RunFor(writing.Now() + 500);
  printer.Flush();

  // Pen against pointer.
  wb::demo::PenVsPointer picture;
  for (const Stroke& stroke : word) {
    wb::demo::Polyline line;
    for (const ScreenPoint& point : stroke) line.push_back({point.x, point.y});
    picture.pen.push_back(line);
  }
  picture.pointer = PointerStrokes(machine.journal().OfKind(JournalEntry::Kind::kMouseEvent), writingFrom);
  picture.targets = targets;
  double sum = 0, worst = 0;
  size_t points = 0;
  for (const auto& stroke : picture.pointer) {
    for (const auto& point : stroke) {
      double nearest = 1e9;
      for (const Stroke& pen : word) {
        for (size_t i = 1; i < pen.size(); ++i)
          nearest = std::fmin(nearest, DistanceToSegment(point, pen[i - 1], pen[i]));
      }
      sum += nearest;
      worst = std::fmax(worst, nearest);
      ++points;
    }
  }
  const double mean = points ? sum / static_cast<double>(points) : 0;
  char caption[160];
  std::snprintf(caption, sizeof caption, "pointer off the pen: mean %.2f px, worst %.2f px", mean, worst);
  picture.caption = caption;

  std::error_code error;
  if (picturePath.has_parent_path()) std::filesystem::create_directories(picturePath.parent_path(), error);
  std::ofstream(picturePath) << wb::demo::RenderSvg(picture);

  std::printf("\nSummary\n");
  std::printf("  strokes written: %zu, pointer strokes (left button down to up): %zu\n", word.size(),
              picture.pointer.size());
  std::printf("  pointer positions: %zu; distance from the pen's path: mean %.2f px, worst %.2f px\n", points, mean,
              worst);
  std::printf("  calibration stored in the board: %s\n",
              board->Board().StoredCalibration()[0] == 3 ? "3 x 3 grid" : "no");
  std::printf("  picture of pen against pointer: %s\n", std::filesystem::absolute(picturePath).string().c_str());
  return 0;
}
