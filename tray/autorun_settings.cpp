#include "tray/autorun_settings.h"

#include <optional>

#include "shared/debug_log.h"
#include "tray/tray_resources.h"

namespace wb::tray {

AutorunSettings::AutorunSettings(platform::Os& os, platform::TrayPorts& ports, std::string applicationTitle)
    : os_(os), ports_(ports), applicationTitle_(std::move(applicationTitle)) {}

void AutorunSettings::Open() {
  open_ = true;
  if (!loaded_) autorun_ = RegistryNamesThisProgram(/*logTexts=*/true);
  checked_ = autorun_;
  LogCheck();
  ports_.dialogs.OpenSettings(checked_);
}

// Exact comparison: the same path in other letter case does not count.
bool AutorunSettings::RegistryNamesThisProgram(bool logTexts) {
  const std::string path = ports_.shell.ExecutablePath();
  const std::optional<std::string> value = ports_.registry.ReadRunValue(kRunValueName);
  if (logTexts) {
    os_.diagnostics.DebugLine(path);
    os_.diagnostics.DebugLine(value.value_or(""));
  }
  return value && *value == path;
}

void AutorunSettings::OnCheckboxClicked() {
  if (!open_) return;
  checked_ = !checked_;
  LogCheck();
}

void AutorunSettings::OnClosed(bool ok) {
  if (!open_) return;
  open_ = false;
  if (!ok) return;
  autorun_ = checked_;
  LogCheck();
  loaded_ = true;
  Store();
}

void AutorunSettings::Store() {
  const std::string text = autorun_ ? ports_.shell.ExecutablePath() : std::string();
  const platform::RunValueWrite written = ports_.registry.WriteRunValue(kRunValueName, text);
  if (written == platform::RunValueWrite::kWritten) return;
  const platform::UiText message = autorun_ ? text::kAutorunOnFailed : text::kAutorunOffFailed;
  ports_.dialogs.ShowMessageBox(message, {0, applicationTitle_}, platform::MessageBoxOwner::kNone);
  // A refused value keeps the confirmed choice. A standard user cannot even
  // open HKLM for writing: the same message then, and the dialog shows what
  // the registry really holds rather than a choice that was never stored.
  if (written == platform::RunValueWrite::kKeyNotWritable) autorun_ = RegistryNamesThisProgram(/*logTexts=*/false);
}

void AutorunSettings::LogCheck() { LogDebug(os_.diagnostics, "Check:%d", checked_ ? 1 : 0); }

}  // namespace wb::tray
