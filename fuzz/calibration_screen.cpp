// The calibration screen's side of message 3034: any wParam and lParam a
// driver (or any other program) may send, between the screen's timers, the
// prompt's answer, closing and the user's abort. The point list never grows
// past its end, the scene shows no more than the targets and its two fixed
// images, and every state the screen reaches is one it names.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/invariant.h"
#include "fuzz/support/quiet_ports.h"
#include "shared/shared_block.h"
#include "tray/calibration_screen.h"
#include "tray/tray_resources.h"

namespace {

using wb::tray::CalibrationScreen;

// The shell's side, doing nothing: the screen only tells it what to show.
class QuietTrayShell : public wb::platform::TrayShell,
                       public wb::platform::TrayDialogs,
                       public wb::platform::CalibrationWindow,
                       public wb::platform::Images,
                       public wb::platform::Registry {
 public:
  void Attach(wb::platform::TrayEvents&) override {}
  bool AddIcon(uint32_t) override { return true; }
  bool ChangeIcon(uint32_t) override { return true; }
  void RemoveIcon() override {}
  void ShowMenu(std::span<const wb::platform::MenuItem>) override {}
  std::string ExecutablePath() override { return "C:\\suite\\Velmora.exe"; }

  void OpenGridChoice() override {}
  void OpenPrompt(wb::platform::ScreenSize) override {}
  void ClosePrompt() override {}
  void OpenSettings(bool) override {}
  void OpenAbout() override {}
  void ShowMessageBox(wb::platform::UiText, wb::platform::UiText, wb::platform::MessageBoxOwner) override {}

  bool Open(std::string_view, wb::platform::ScreenSize) override { return true; }
  void Redraw(const wb::platform::CalibrationScene& scene) override { imagesShown = scene.images.size(); }
  void End(bool) override {}

  bool CanLoad(const std::string&) override { return true; }

  std::optional<std::string> ReadRunValue(std::string_view) override { return std::nullopt; }
  wb::platform::RunValueWrite WriteRunValue(std::string_view, std::string_view) override { return {}; }

  size_t imagesShown = 0;
};

class QuietOwner : public wb::tray::CalibrationScreenOwner {
 public:
  void OnCalibrationAccepted() override {}
  void OnCalibrationScreenEnded(bool) override {}
  void RaiseUserAbort() override { userAbort = true; }
  bool UserAbortRaised() const override { return userAbort; }
  bool userAbort = false;
};

enum class Step : uint8_t { kTarget, kCode, kRawReport, kTimer, kPromptClosed, kClose, kAbort, kMaxValue = kAbort };

constexpr uint32_t kTimers[] = {wb::tray::timer::kBlink, wb::tray::timer::kPrompt, wb::tray::timer::kCalibrationTimeout,
                                wb::tray::timer::kStatus};

void CheckScreen(const CalibrationScreen& screen, const QuietTrayShell& shell) {
  if (screen.Points().size() > wb::tray::kMaxCalibrationPoints) wb::fuzz::InvariantBroken();
  // The targets, the text skin and the red centre mark.
  if (shell.imagesShown > wb::tray::kMaxCalibrationPoints + 2) wb::fuzz::InvariantBroken();
  if (std::string_view(wb::tray::ScreenStateName(screen.State())).empty()) wb::fuzz::InvariantBroken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wb::shared::PrivateBlock memory;
  wb::fuzz::QuietOs quiet(memory.Memory());
  QuietTrayShell shell;
  wb::platform::TrayPorts ports{shell, shell, shell, shell, shell};
  QuietOwner owner;
  CalibrationScreen screen(quiet.os, ports, owner);
  screen.Start();

  FuzzedDataProvider input(data, size);
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeEnum<Step>()) {
      case Step::kTarget:  // a point: x in wParam, y in lParam
        screen.OnReport(input.ConsumeIntegralInRange<uintptr_t>(0, 4096),
                        input.ConsumeIntegralInRange<intptr_t>(1, 4096));
        break;
      case Step::kCode: screen.OnReport(input.ConsumeIntegralInRange<uintptr_t>(0, 9), 0); break;
      case Step::kRawReport:
        screen.OnReport(input.ConsumeIntegral<uintptr_t>(), input.ConsumeIntegral<intptr_t>());
        break;
      case Step::kTimer: screen.OnTimer(input.PickValueInArray(kTimers)); break;
      case Step::kPromptClosed: screen.OnPromptClosed(input.ConsumeBool()); break;
      case Step::kClose: screen.OnClose(); break;
      case Step::kAbort: screen.OnAbortInput(); break;
    }
    CheckScreen(screen, shell);
  }
  return 0;
}
