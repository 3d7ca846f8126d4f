#pragma once
// A simulated PC for the serial driver: receivers or empty ports on the
// serial ports, and ZelvoCom's own process.
#include <memory>
#include <optional>

#include "comdriver/serial_driver.h"
#include "tests/support/driver_sim_fixture.h"

namespace wb::comdriver::testing {

using drivers::testing::JournalEntry;
using drivers::testing::Kernel;
using drivers::testing::Report;
using drivers::testing::SimOs;
using drivers::testing::VirtualTime;
using wb::sim::SerialReceiver;

constexpr const char* kDriverPath = "C:\\suite\\ZelvoCom.exe";

class ComSim : public drivers::testing::DriverSim {
 protected:
  ComSim() : DriverSim("ZelvoCom", kDriverPath) {}

  std::shared_ptr<SerialReceiver> AttachReceiver(int port, receiver::BoardConfig config = {}) {
    auto receiver = std::make_shared<SerialReceiver>(kernel, std::move(config));
    ports.Attach(port, receiver);
    return receiver;
  }

  void StartDriver() {
    StartDriverProcess([this](platform::Os& os) {
      comdriver::SerialDriver driver(os, nullptr);
      mainResult = driver.Main();
    });
  }

  std::optional<int> mainResult;
};

}  // namespace wb::comdriver::testing
