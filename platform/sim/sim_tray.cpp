/*
 * Simulates the desktop that the tray program talks to, together with a person the test scripts.
 * Each call from the program is added to a history with its virtual time. Answers the test queues
 * up are scheduled on the kernel for a later virtual time and then posted to the process's UI
 * loop, so TrayEvents handlers run on the loop thread. Pending dialog answers refer to dialog
 * records by their index, so ForgetHistory leaves dialogs_ untouched. The Run-key state lives in
 * public fields that tests set directly.
 */
#include "platform/sim/sim_tray.h"

#include "platform/sim/sim_ui_loop.h"

namespace wb::platform::sim {
namespace {

constexpr uint32_t kCloseMessage = 0x0010;     // WM_CLOSE
constexpr uint32_t kCalibrationReport = 3034;  // from the drivers
constexpr size_t kRunValueCharacters = 260;    // what a 522-byte buffer holds

}  // namespace

// ports_ binds all five tray interfaces to this one object; the executable path starts as the
// module path until SetExecutablePath changes it.
SimTray::SimTray(SimOs& os)
    : os_(os), ports_{*this, *this, *this, *this, *this}, executablePath_(os.ports().files.ModulePath()) {}

VirtualTime SimTray::Now() const { return os_.machine().kernel().Now(); }

void SimTray::Post(std::function<void(TrayEvents&)> event) {
  os_.uiLoop().PostTask([this, event = std::move(event)] {
    // An event that reaches the loop before Attach has been called is dropped.
    if (events_) event(*events_);
  });
}

// ---- icon and menu ------------------------------------------------------------

bool SimTray::AddIcon(uint32_t iconId) {
  iconChanges_.push_back({Now(), IconChange::Op::kAdd, iconId});
  icon_ = iconId;
  return true;
}

bool SimTray::ChangeIcon(uint32_t iconId) {
  iconChanges_.push_back({Now(), IconChange::Op::kChange, iconId});
  // The attempt is recorded even when it fails because no icon is present.
  if (!icon_) return false;  // NIM_MODIFY of an icon the shell does not have
  icon_ = iconId;
  return true;
}

void SimTray::RemoveIcon() {
  iconChanges_.push_back({Now(), IconChange::Op::kRemove, 0});
  icon_.reset();
}

void SimTray::ShowMenu(std::span<const MenuItem> items) {
  // Each menu consumes at most one queued answer, in FIFO order. Without an answer the menu is
  // recorded but no command ever arrives. For example, AnswerNextMenu(7) makes OnMenuCommand(7)
  // arrive 300 ms after the next menu opens.
  menus_.push_back({Now(), {items.begin(), items.end()}});
  if (menuAnswers_.empty()) return;
  const uint32_t commandId = menuAnswers_.front().first;
  const uint32_t afterMs = menuAnswers_.front().second;
  menuAnswers_.pop_front();
  // The kernel fires this at the later virtual time, and Post then hands the command to the UI
  // thread.
  os_.machine().kernel().Schedule(Now() + afterMs, [this, commandId] {
    Post([commandId](TrayEvents& events) { events.OnMenuCommand(commandId); });
  });
}

void SimTray::ClickIcon(uint32_t mouseMessage) {
  // The shell only calls back while the icon is there.
  if (!icon_) return;
  Post([mouseMessage](TrayEvents& events) { events.OnTrayIconMessage(mouseMessage); });
}

void SimTray::RestartExplorer() {
  // Mimics an Explorer restart: the shell loses the icon, and the program is told to add it again.
  icon_.reset();
  Post([](TrayEvents& events) { events.OnTaskbarCreated(); });
}

void SimTray::AnswerNextMenu(uint32_t commandId, uint32_t afterMs) { menuAnswers_.push_back({commandId, afterMs}); }

// ---- dialogs ------------------------------------------------------------------

bool SimTray::IsOpen(Dialog dialog) const {
  for (const DialogRecord& record : dialogs_) {
    if (record.dialog == dialog && !record.closed) return true;
  }
  return false;
}

void SimTray::Open(Dialog dialog, bool checked) {
  // The record's index, not a reference, is captured below: a later push_back can reallocate the
  // vector, but records are never erased, so the index stays valid.
  dialogs_.push_back({dialog, Now(), std::nullopt, checked});
  std::deque<Answer>& queued = answers_[dialog];
  if (queued.empty()) return;
  const Answer answer = queued.front();
  queued.pop_front();
  const size_t record = dialogs_.size() - 1;
  // With the default Answer this fires 500 ms after the dialog opens.
  os_.machine().kernel().Schedule(Now() + answer.afterMs, [this, record, answer] { Deliver(record, answer); });
}

void SimTray::AnswerNext(Dialog dialog, Answer answer) { answers_[dialog].push_back(answer); }

void SimTray::AnswerOpenDialog(Dialog dialog, Answer answer) {
  // Searches from the newest record backwards and answers the latest open dialog of that kind; if
  // none is open, the answer is dropped.
  for (size_t record = dialogs_.size(); record-- > 0;) {
    if (dialogs_[record].dialog == dialog && !dialogs_[record].closed) return Deliver(record, answer);
  }
}

// The person's clicks, then OK or Cancel, unless the dialog went meanwhile.
void SimTray::Deliver(size_t record, Answer answer) {
  // A dialog already closed by ClosePrompt or by an earlier answer gets no events.
  if (dialogs_[record].closed) return;
  // The close time is the delivery time, not the moment the UI loop runs the handlers.
  dialogs_[record].closed = Now();
  const Dialog dialog = dialogs_[record].dialog;
  Post([dialog, answer](TrayEvents& events) {
    switch (dialog) {
      case Dialog::kGridChoice:
        // A radio value of 0 means no radio button was clicked.
        if (answer.radio != 0) events.OnGridChoiceClicked(answer.radio);
        return events.OnGridChoiceClosed(answer.ok);
      case Dialog::kPrompt: return events.OnPromptClosed(answer.ok);
      case Dialog::kSettings:
        // With checkboxClicks of 2, two checkbox events arrive before OnSettingsClosed.
        for (int click = 0; click < answer.checkboxClicks; ++click) events.OnSettingsCheckboxClicked();
        return events.OnSettingsClosed(answer.ok);
      case Dialog::kAbout: return events.OnAboutClosed();
    }
  });
}

void SimTray::ClosePrompt() {
  // Marks every open prompt as closed without posting any events, which also cancels a pending
  // answer for it.
  for (DialogRecord& record : dialogs_) {
    if (record.dialog == Dialog::kPrompt && !record.closed) record.closed = Now();
  }
}

void SimTray::ShowMessageBox(UiText text, UiText caption, MessageBoxOwner owner) {
  // The string id goes in the first integer, and the second integer is 1 only when the owner is
  // the calibration screen. This delay is separate from the one SimOs sets for its ports.
  os_.machine().journal().Add({Now(), os_.process().Name(), JournalEntry::Kind::kMessageBox, std::string(text.utf8),
                               std::string(caption.utf8), static_cast<int64_t>(text.stringId),
                               owner == MessageBoxOwner::kCalibrationScreen ? 1 : 0});
  if (messageBoxDelayMs_ > 0) os_.machine().kernel().Sleep(messageBoxDelayMs_);
}

// ---- the calibration window ---------------------------------------------------

bool SimTray::Open(std::string_view title, ScreenSize size) {
  screens_.push_back({std::string(title), size, Now(), std::nullopt, std::nullopt});
  SimUiLoop& loop = os_.uiLoop();
  // The window is registered on the machine under its title, so another process can find it by
  // title and send it messages.
  screenWindow_ =
      os_.machine().CreateWindow(os_.process(), std::string(title),
                                 [this, &loop](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
                                   // This handler runs on the sender's thread. SendTask makes a
                                   // simulated sender wait until the UI loop has run the event;
                                   // any other message simply returns 0.
                                   if (message == kCalibrationReport) {
                                     loop.SendTask([this, wParam, lParam] {
                                       if (events_) events_->OnCalibrationReport(wParam, lParam);
                                     });
                                   } else if (message == kCloseMessage) {
                                     loop.SendTask([this] {
                                       if (events_) events_->OnCalibrationClose();
                                     });
                                   }
                                   return 0;
                                 });
  return true;
}

void SimTray::ForgetHistory() {
  iconChanges_.clear();
  menus_.clear();
  scenes_.clear();
  runValueWrites_.clear();
  // The last screen is kept so that ScreenOpen and End still see the current one.
  if (screens_.size() > 1) screens_.erase(screens_.begin(), screens_.end() - 1);
}

void SimTray::Redraw(const CalibrationScene& scene) {
  scenes_.push_back({Now(), scene});
  // The hook runs synchronously on the thread that called Redraw.
  if (onRedraw_) onRedraw_(scene);
}

void SimTray::End(bool ok) {
  if (screenWindow_ != kNoWindow) os_.machine().DestroyWindow(screenWindow_);
  screenWindow_ = kNoWindow;
  // A second End, or an End with no screen, leaves the recorded outcome unchanged.
  if (screens_.empty() || screens_.back().ended) return;
  screens_.back().ended = Now();
  screens_.back().ok = ok;
}

void SimTray::PressEsc() {
  // Only has an effect while a screen is open; ClickScreen produces the same abort event.
  if (ScreenOpen()) Post([](TrayEvents& events) { events.OnCalibrationAbortInput(); });
}

void SimTray::ClickScreen() { PressEsc(); }

bool SimTray::CanLoad(const std::string& path) { return os_.machine().files().OpenForReading(path) != nullptr; }

// ---- registry -----------------------------------------------------------------

std::optional<std::string> SimTray::ReadRunValue(std::string_view) {
  // The value name is ignored. The result is nullopt when the key is unreadable, the value is
  // absent, or the value is longer than the limit, such as 261 characters.
  if (!runKeyReadable || !runValue || runValue->size() > kRunValueCharacters) return std::nullopt;
  return runValue;
}

RunValueWrite SimTray::WriteRunValue(std::string_view, std::string_view text) {
  // An unwritable key takes precedence over a write failure, and only a successful write changes
  // runValue; every attempt is recorded either way.
  RunValueWrite outcome = RunValueWrite::kWritten;
  if (!runKeyWritable) {
    outcome = RunValueWrite::kKeyNotWritable;
  } else if (runValueWriteFails) {
    outcome = RunValueWrite::kValueNotWritten;
  } else {
    runValue = std::string(text);
  }
  runValueWrites_.push_back({std::string(text), outcome});
  return outcome;
}

}  // namespace wb::platform::sim
