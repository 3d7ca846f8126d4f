#pragma once
// One simulated process on a SimMachine, with its own set of ports.
#include <functional>
#include <memory>
#include <string>

#include "platform/ports/os.h"
#include "platform/sim/sim_machine.h"

namespace wb::platform::sim {

class SimUiLoop;

class SimOs {
 public:
  // `modulePath` is the executable's full Windows path; the files beside it
  // are looked up in the machine's file table.
  SimOs(SimMachine& machine, std::string processName, std::string modulePath);
  ~SimOs();
  SimOs(const SimOs&) = delete;
  SimOs& operator=(const SimOs&) = delete;

  Os& ports() { return *os_; }
  SimProcess& process() { return process_; }
  SimMachine& machine() { return machine_; }
  // The user-interface loop, for the program's own windows to post to.
  SimUiLoop& uiLoop();

  // Starts the process's first thread.
  void Start(std::function<void(Os&)> main);

  // How long a message box stays up before the simulated user presses OK.
  void SetMessageBoxDelay(uint32_t ms);

 private:
  struct Ports;
  SimMachine& machine_;
  SimProcess& process_;
  std::unique_ptr<Ports> ports_;
  std::unique_ptr<Os> os_;
};

}  // namespace wb::platform::sim
