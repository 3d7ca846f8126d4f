#pragma once
// The USB driver's intake without its threads and link: the CommandQueue and
// ReceiveBuffer the reader thread fills, a block, and a tracking engine whose
// tables were built once from a plausible 4 x 3 calibration.
#include <array>
#include <cstring>
#include <vector>

#include "engine/sample_path.h"
#include "fuzz/support/quiet_ports.h"
#include "link/usb_board_commands.h"
#include "link/usb_link.h"
#include "shared/shared_block.h"

namespace wb::fuzz {

class UsbIntakeRig {
 public:
  UsbIntakeRig()
      : block(memory_.Memory()),
        board(queue, receive, block, link::UsbBoardPorts{clock, diagnostics, signals, [this] { threads.Exit(0); }}),
        tracking(engine::SamplePathPorts{pointer, pointer, clock, diagnostics, signals}, block,
                 engine::SystemWake::kKeepAwakeWhileWriting, [] {}) {
    block.SetGrid(4, 3, 5);
    engine::ReferenceGrid& grid = tracking.Grid();
    engine::LayoutTargets(grid, block, screen, diagnostics, 20, 20);
    // A board that sees the screen over most of its camera grid (250 x 3 by 250 x 3).
    for (int32_t row = 0; row < grid.RefNy; ++row) {
      for (int32_t column = 0; column < grid.RefNx; ++column) {
        grid.Ul[row * grid.RefNx + column] = 60 + grid.columnNode[column] * 0.6;
        grid.Vl[row * grid.RefNx + column] = 60 + grid.rowNode[row] * 0.8;
      }
    }
    tracking.Tables().BuildTables(grid, diagnostics, {1, true});
    tracking.Tables().BuildScreenOutline(grid);
    // The dialog thread's send tick empties the queue while a waiter sleeps.
    clock.whileAsleep = [this] {
      std::array<uint8_t, link::CommandQueue::kBytesPerReport> sent{};
      while (queue.Pending() > 0) queue.TakeForReport(sent);
    };
    initialBlock_.assign(memory_.Memory().begin(), memory_.Memory().end());
  }

  // The buffers and block as a freshly started driver has them.
  void Reset() {
    queue.Clear();
    receive.Reset();
    std::memcpy(memory_.Memory().data(), initialBlock_.data(), initialBlock_.size());
  }

  QuietClock clock;
  QuietDiagnostics diagnostics;
  QuietSignals signals;
  QuietThreads threads;
  QuietPointer pointer;
  QuietScreen screen;

 private:
  shared::PrivateBlock memory_;
  std::vector<std::byte> initialBlock_;

 public:
  shared::SharedBlock block;
  link::CommandQueue queue;
  link::ReceiveBuffer receive;
  link::UsbBoard board;
  engine::SamplePath tracking;
};

}  // namespace wb::fuzz
