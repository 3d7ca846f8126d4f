#pragma once
// A simulated PC for Velmora: the tray program with its simulated windows and
// the person in front of them, a supervisor (a stand-in that only opens its
// closing window, or the real one with the real ZelvoHID and a USB
// receiver), and an observer process through which the test reads and
// writes the shared block.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_tray.h"
#include "tests/support/hid_sim_fixture.h"
#include "tray/tray.h"
#include "tray/tray_resources.h"

namespace wb::tray::testing {

using drivers::testing::JournalEntry;
using drivers::testing::SimOs;
using drivers::testing::VirtualTime;
using platform::sim::SimTray;
using Dialog = SimTray::Dialog;

constexpr const char* kTrayPath = "C:\\suite\\Velmora.exe";
constexpr const char* kSupervisorPath = "C:\\suite\\Zelvo.exe";
constexpr const char* kHwPath = "C:\\suite\\HW.txt";
constexpr const char* kRefNPath = "C:\\suite\\refN.txt";
constexpr const char* kSkins[] = {"C:\\suite\\skin\\green.png", "C:\\suite\\skin\\black.png",
                                  "C:\\suite\\skin\\text.png", "C:\\suite\\skin\\red.png"};
constexpr const char* kGreen = "C:\\suite\\skin\\green.png";
constexpr const char* kBlack = "C:\\suite\\skin\\black.png";

// A test name from a case's description.
inline std::string NameOf(std::string text) {
  for (char& ch : text) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return text;
}

class TraySim : public hiddriver::testing::HidSim {
 protected:
  TraySim() {
    for (const char* skin : kSkins) machine.files().AddFile(skin, "\x89PNG");
  }
  void TearDown() override {
    HidSim::TearDown();
    kernel.Shutdown();
  }

  // A supervisor that opens its closing window and ends when it is closed.
  void InstallStandInSupervisor(const std::string& path = kSupervisorPath) {
    machine.InstallProgram(path, [this](platform::Os& os) {
      supervisorStarts.push_back(kernel.Now());
      os.uiLoop.OpenClosingWindow(shared::names::kSupervisorWindowTitle);
      os.uiLoop.Run([this, &os](const platform::UiEvent& event) {
        if (event.kind != platform::UiEvent::Kind::kCloseRequest) return;
        supervisorCloses.push_back(kernel.Now());
        os.uiLoop.Quit();
      });
      os.processExit.Exit(0);  // as a returning WinMain does
    });
  }

  // Velmora as the user starts it; the observer then holds the block.
  // `widePath`: what GetModuleFileNameW gives when `modulePath`, the ANSI
  // one, is not ASCII.
  SimTray& StartTray(const std::string& modulePath = kTrayPath, const std::optional<std::string>& widePath = {}) {
    trayOs = std::make_unique<SimOs>(machine, "Velmora", modulePath);
    tray = std::make_unique<SimTray>(*trayOs);
    if (widePath) tray->SetExecutablePath(*widePath);
    trayStart = kernel.Now();
    trayOs->Start([this](platform::Os& os) {
      trayExitCode = RunTray(os, tray->ports());
      os.processExit.Exit(*trayExitCode);
    });
    ObserveSharedBlock();
    kernel.RunFor(1);
    return *tray;
  }
  bool TrayEnded() const { return trayExitCode.has_value(); }

  // Virtual time since Velmora started.
  VirtualTime Since() const { return kernel.Now() - trayStart; }
  void RunTo(VirtualTime sinceStart) { kernel.RunUntil(trayStart + sinceStart); }
  void SetPreMode(int32_t value) { Block().WriteWord(shared::offset::kPreMode, value); }

  // The person opens the menu with a right click and chooses `commandId`.
  void ChooseFromMenu(uint32_t commandId) {
    tray->AnswerNextMenu(commandId);
    tray->ClickIcon(platform::kTrayRightButtonUp);
  }
  // Calibrate, the grid (9 or 12 points) confirmed after 500 ms; returns
  // when the screen is open.
  void OpenCalibrationScreen(bool twelvePoints = false) {
    tray->AnswerNext(Dialog::kGridChoice, {.ok = true, .radio = twelvePoints ? control::kTwelvePointsRadio : 0u});
    ChooseFromMenu(command::kCalibrate);
    ASSERT_TRUE(RunUntil([this] { return tray->ScreenOpen(); }, 5'000));
  }

  std::vector<std::string> TrayLog() { return machine.journal().DebugLines("Velmora"); }
  std::vector<JournalEntry> MessageBoxes() {
    std::vector<JournalEntry> boxes;
    for (const JournalEntry& entry : machine.journal().OfKind(JournalEntry::Kind::kMessageBox)) {
      if (entry.process == "Velmora") boxes.push_back(entry);
    }
    return boxes;
  }
  // WM_CLOSE and 3034 as the given window received them, with their times.
  std::vector<JournalEntry> MessagesTo(const std::string& title) {
    std::vector<JournalEntry> messages;
    for (const JournalEntry& entry : machine.journal().OfKind(JournalEntry::Kind::kWindowMessage)) {
      if (entry.text == title) messages.push_back(entry);
    }
    return messages;
  }

  std::unique_ptr<SimOs> trayOs;
  std::unique_ptr<SimTray> tray;
  VirtualTime trayStart = 0;
  std::optional<int> trayExitCode;
  std::vector<VirtualTime> supervisorStarts;
  std::vector<VirtualTime> supervisorCloses;
};

}  // namespace wb::tray::testing
