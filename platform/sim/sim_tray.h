#pragma once
// The tray application's windows on the simulated desktop: its icon and
// menu, its dialogs, the calibration window and the Run key, with a person
// in front of them whom the test scripts. Everything shown is recorded with
// its virtual time; the person's answers reach the program on its
// user-interface thread, as window messages do.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports/tray_shell.h"
#include "platform/sim/sim_os.h"

namespace wb::platform::sim {

class SimTray final : public TrayShell, public TrayDialogs, public CalibrationWindow, public Images, public Registry {
 public:
  explicit SimTray(SimOs& os);
  SimTray(const SimTray&) = delete;
  SimTray& operator=(const SimTray&) = delete;

  TrayPorts& ports() { return ports_; }

  // ---- what the person sees ----------------------------------------------
  struct IconChange {
    enum class Op { kAdd, kChange, kRemove };
    VirtualTime at;
    Op op;
    uint32_t iconId;  // 0 for kRemove
    bool operator==(const IconChange&) const = default;
  };
  const std::vector<IconChange>& IconChanges() const { return iconChanges_; }
  // The picture in the notification area; nullopt when there is no icon.
  std::optional<uint32_t> Icon() const { return icon_; }

  struct ShownMenu {
    VirtualTime at;
    std::vector<MenuItem> items;
  };
  const std::vector<ShownMenu>& Menus() const { return menus_; }

  enum class Dialog { kGridChoice, kPrompt, kSettings, kAbout };
  struct DialogRecord {
    Dialog dialog;
    VirtualTime opened;
    std::optional<VirtualTime> closed;
    bool checked = false;  // settings: the checkbox as the dialog opened
  };
  const std::vector<DialogRecord>& Dialogs() const { return dialogs_; }
  bool IsOpen(Dialog dialog) const;

  struct ScreenRecord {
    std::string title;
    ScreenSize size;
    VirtualTime opened;
    std::optional<VirtualTime> ended;
    std::optional<bool> ok;
  };
  const std::vector<ScreenRecord>& Screens() const { return screens_; }
  bool ScreenOpen() const { return !screens_.empty() && !screens_.back().ended; }
  struct ShownScene {
    VirtualTime at;
    CalibrationScene scene;
  };
  const std::vector<ShownScene>& Scenes() const { return scenes_; }

  struct RunValueWriteRecord {
    std::string text;
    RunValueWrite outcome;
  };
  const std::vector<RunValueWriteRecord>& RunValueWrites() const { return runValueWrites_; }

  // Drops what was seen so far (icon changes, menus, scenes, Run value
  // writes, every screen but the last), so that a run of days keeps only
  // what it still checks. Dialog records stay: answers find them by place.
  void ForgetHistory();

  // ---- what the person does ----------------------------------------------
  void ClickIcon(uint32_t mouseMessage);
  void RestartExplorer();  // "TaskbarCreated"
  void PressEsc();         // on the calibration screen
  void ClickScreen();      // left-button release on it
  // The next menu shown is answered with `commandId` (0: dismissed).
  void AnswerNextMenu(uint32_t commandId, uint32_t afterMs = 300);
  struct Answer {
    bool ok = true;
    uint32_t afterMs = 500;
    uint32_t radio = 0;      // grid choice: the radio clicked before OK/Cancel
    int checkboxClicks = 0;  // settings: clicks on the checkbox before OK/Cancel
  };
  // The next opening of `dialog` is answered; without an answer it stays
  // open until AnswerOpenDialog.
  void AnswerNext(Dialog dialog, Answer answer);
  void AnswerOpenDialog(Dialog dialog, Answer answer);
  // Called on every redraw of the calibration screen, on the tray's thread.
  void SetOnRedraw(std::function<void(const CalibrationScene&)> onRedraw) { onRedraw_ = std::move(onRedraw); }
  void SetMessageBoxDelay(uint32_t ms) { messageBoxDelayMs_ = ms; }
  // The path GetModuleFileNameW gives, in UTF-8; by default the module path,
  // which reads the same in every code page while it is ASCII. A folder with
  // a Chinese name on a Big5 system gives Big5 bytes there and UTF-8 here.
  void SetExecutablePath(std::string path) { executablePath_ = std::move(path); }

  // ---- the Run key of HKEY_LOCAL_MACHINE ---------------------------------
  std::optional<std::string> runValue;  // "Sorvel"
  bool runKeyReadable = true;
  bool runKeyWritable = true;
  bool runValueWriteFails = false;

  // ---- ports ---------------------------------------------------------------
  void Attach(TrayEvents& events) override { events_ = &events; }
  bool AddIcon(uint32_t iconId) override;
  bool ChangeIcon(uint32_t iconId) override;
  void RemoveIcon() override;
  void ShowMenu(std::span<const MenuItem> items) override;
  std::string ExecutablePath() override { return executablePath_; }

  void OpenGridChoice() override { Open(Dialog::kGridChoice); }
  void OpenPrompt(ScreenSize) override { Open(Dialog::kPrompt); }
  void ClosePrompt() override;
  void OpenSettings(bool checked) override { Open(Dialog::kSettings, checked); }
  void OpenAbout() override { Open(Dialog::kAbout); }
  void ShowMessageBox(UiText text, UiText caption, MessageBoxOwner owner) override;

  bool Open(std::string_view title, ScreenSize size) override;
  void Redraw(const CalibrationScene& scene) override;
  void End(bool ok) override;

  bool CanLoad(const std::string& path) override;

  std::optional<std::string> ReadRunValue(std::string_view name) override;
  RunValueWrite WriteRunValue(std::string_view name, std::string_view text) override;

 private:
  void Open(Dialog dialog, bool checked = false);
  void Deliver(size_t record, Answer answer);
  void Post(std::function<void(TrayEvents&)> event);
  VirtualTime Now() const;

  SimOs& os_;
  TrayPorts ports_;
  TrayEvents* events_ = nullptr;
  std::string executablePath_;
  std::vector<IconChange> iconChanges_;
  std::optional<uint32_t> icon_;
  std::vector<ShownMenu> menus_;
  std::deque<std::pair<uint32_t, uint32_t>> menuAnswers_;  // command, delay
  std::vector<DialogRecord> dialogs_;
  std::map<Dialog, std::deque<Answer>> answers_;
  std::vector<ScreenRecord> screens_;
  std::vector<ShownScene> scenes_;
  WindowId screenWindow_ = kNoWindow;
  std::function<void(const CalibrationScene&)> onRedraw_;
  uint32_t messageBoxDelayMs_ = 0;
  std::vector<RunValueWriteRecord> runValueWrites_;
};

}  // namespace wb::platform::sim
