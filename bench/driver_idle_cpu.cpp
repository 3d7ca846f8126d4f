// CPU time and wake-ups of a driver's threads on real threads and the real
// clock: ZelvoHID or ZelvoCom runs on the real-time ports against the
// receiver model (a calibrated board streaming at 100 Hz), first with the pen
// up, then while a person writes, and each thread's CPU time and blocking
// waits over each phase are read from /proc/self/task.
//
//   driver_idle_cpu [--driver usb|serial] [--seconds N] [--pen-up-only]
//
// Per thread: CPU ms per minute (schedstat: time on a CPU, in ns), wake-ups
// per second (voluntary context switches: each is one blocking wait that
// ended) and involuntary switches. The receiver model's thread is the
// board, not the driver; the tool's own thread only sleeps.
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "comdriver/serial_driver.h"
#include "hiddriver/usb_driver.h"
#include "platform/realtime/realtime_machine.h"
#include "platform/realtime/realtime_os.h"
#include "shared/shared_block.h"
#include "sim/receiver/pen_script.h"
#include "sim/receiver/realtime_receivers.h"
#include "tests/support/hw_text.h"

namespace {

using namespace std::chrono_literals;
using wb::platform::realtime::RealtimeMachine;
using wb::platform::realtime::RealtimeOs;

constexpr int kSerialPort = 3;
constexpr int kRefNx = 4;
constexpr int kRefNy = 3;
constexpr int kSideSpace = 5;

struct ThreadTimes {
  std::string name;
  uint64_t cpuNs = 0;
  uint64_t voluntary = 0;
  uint64_t involuntary = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

uint64_t StatusField(const std::string& status, const char* field) {
  const size_t at = status.find(field);
  return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + std::strlen(field), nullptr, 10);
}

// Every thread of this process, by thread id.
std::map<int, ThreadTimes> SampleThreads() {
  std::map<int, ThreadTimes> threads;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return threads;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    ThreadTimes times;
    times.name = ReadFile(task + "/comm");
    if (!times.name.empty() && times.name.back() == '\n') times.name.pop_back();
    times.cpuNs = std::strtoull(ReadFile(task + "/schedstat").c_str(), nullptr, 10);
    const std::string status = ReadFile(task + "/status");
    times.voluntary = StatusField(status, "voluntary_ctxt_switches:");
    times.involuntary = StatusField(status, "nonvoluntary_ctxt_switches:");
    threads[std::atoi(entry->d_name)] = times;
  }
  closedir(tasks);
  return threads;
}

void Report(const char* phase, const std::map<int, ThreadTimes>& before, const std::map<int, ThreadTimes>& after,
            double seconds, const std::string& driverThreads) {
  std::printf("%s, %.0f s:\n", phase, seconds);
  std::printf("  %-16s %14s %12s %14s\n", "thread", "CPU ms/min", "wakes/s", "preempted/s");
  double driverMsPerMinute = 0;
  for (const auto& [tid, end] : after) {
    const auto start = before.find(tid);
    const ThreadTimes begin = start == before.end() ? ThreadTimes{} : start->second;
    const double msPerMinute = static_cast<double>(end.cpuNs - begin.cpuNs) / 1e6 * 60.0 / seconds;
    const double wakes = static_cast<double>(end.voluntary - begin.voluntary) / seconds;
    const double preempted = static_cast<double>(end.involuntary - begin.involuntary) / seconds;
    const bool driver = driverThreads.find("|" + end.name + "|") != std::string::npos;
    if (driver) driverMsPerMinute += msPerMinute;
    std::printf("  %-16s %14.2f %12.1f %14.1f%s\n", end.name.c_str(), msPerMinute, wakes, preempted,
                driver ? "" : "  (not the driver)");
  }
  std::printf("  driver threads together: %.2f ms of CPU per minute (%.3f %% of a core)\n", driverMsPerMinute,
              driverMsPerMinute / 600.0);
}

// A person writing without a pause: strokes back and forth across the
// board, 1.5 s each, 300 ms apart.
wb::receiver::PenTimeline Writing(double seconds) {
  wb::receiver::PenScript script;
  script.Wait(100);
  for (double t = 0; t < seconds; t += 2.0) {
    const double y = 200 + std::fmod(t * 37, 400);
    script.Press(150, y).MoveTo(870, y + 60, 1'500).Lift().Wait(300);
  }
  return script.Build();
}

}  // namespace

int main(int argc, char** argv) {
  bool usb = true;
  double seconds = 60;
  bool penUpOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pen-up-only") == 0) penUpOnly = true;
    if (i + 1 == argc) break;
    if (std::strcmp(argv[i], "--driver") == 0) usb = std::strcmp(argv[i + 1], "serial") != 0;
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }

  RealtimeMachine machine;
  wb::sim::RealtimeHidBus bus;
  wb::sim::RealtimeSerialPorts ports;
  machine.SetHidDevices(&bus);
  machine.SetSerialDevices(&ports);
  // Beeps off: they are plain waits then, as on a PC with the sound off.
  machine.AddFile("C:\\suite\\HW.txt", wb::hiddriver::testing::HwText({.beepOn = 0.0f}));
  wb::shared::SharedBlock block(machine.CreateBlock(wb::shared::kBlockName, wb::shared::kBlockSize));
  block.WriteTrayInitialValues();
  block.SetGrid(kRefNx, kRefNy, kSideSpace);

  auto receiver =
      std::make_shared<wb::sim::RealtimeReceiver>(wb::receiver::CalibratedBoardConfig(kRefNx, kRefNy, kSideSpace), usb);
  if (usb) {
    bus.Plug(receiver);
  } else {
    ports.Attach(kSerialPort, receiver);
  }
  const std::string name = usb ? "ZelvoHID" : "ZelvoCom";
  RealtimeOs driver(machine, name, "C:\\suite\\" + name + ".exe");
  if (usb) {
    driver.Start([](wb::platform::Os& os) { wb::hiddriver::RunUsbDriver(os); });
  } else {
    driver.Start([](wb::platform::Os& os) { wb::comdriver::SerialDriver(os, nullptr).Main(); });
  }
  const auto startedAt = std::chrono::steady_clock::now();
  while (block.PreModeValue() != 9) {
    if (std::chrono::steady_clock::now() - startedAt > 120s || driver.Process().HasEnded()) {
      std::fprintf(stderr, "%s did not reach preMode 9 (preMode %d)\n", name.c_str(), block.PreModeValue());
      return 1;
    }
    std::this_thread::sleep_for(50ms);
  }
  std::printf("%s tracking after %.1f s; measuring %.0f s pen up, then %.0f s writing\n", name.c_str(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count(), seconds, seconds);
  std::this_thread::sleep_for(2s);  // the start-up worker's last steps end

  const std::string driverThreads = "|" + (name + " main").substr(0, 15) + "|reader|";
  auto before = SampleThreads();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  auto after = SampleThreads();
  Report("pen up", before, after, seconds, driverThreads);
  if (penUpOnly) return 0;

  const uint64_t eventsBefore = driver.MouseEvents();
  receiver->SetScript(Writing(seconds + 1));
  before = SampleThreads();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  after = SampleThreads();
  Report("writing", before, after, seconds, driverThreads);
  std::printf("  pointer events while writing: %llu\n",
              static_cast<unsigned long long>(driver.MouseEvents() - eventsBefore));
  if (driver.Process().HasEnded()) {
    std::fprintf(stderr, "%s ended during the measurement\n", name.c_str());
    return 1;
  }
  return 0;
}
