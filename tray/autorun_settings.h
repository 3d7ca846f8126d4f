#pragma once
// The Settings dialog's one option: start the suite with the system, kept as
// the Run value "Sorvel" naming the tray executable.
#include <string>

#include "platform/ports/os.h"
#include "platform/ports/tray_shell.h"

namespace wb::tray {

constexpr const char* kRunValueName = "Sorvel";

class AutorunSettings {
 public:
  AutorunSettings(platform::Os& os, platform::TrayPorts& ports, std::string applicationTitle);

  // Menu command Settings: reads the registry until the dialog was first
  // confirmed, then shows the remembered state.
  void Open();
  void OnCheckboxClicked();
  // OK stores the choice in the registry; Cancel changes nothing.
  void OnClosed(bool ok);

  bool IsOpen() const { return open_; }
  bool Autorun() const { return autorun_; }

 private:
  bool RegistryNamesThisProgram(bool logTexts);
  void Store();
  void LogCheck();

  platform::Os& os_;
  platform::TrayPorts& ports_;
  std::string applicationTitle_;
  bool autorun_ = false;
  bool loaded_ = false;  // confirmed once: the dialog shows `autorun_` from then on
  bool open_ = false;
  bool checked_ = false;  // the dialog's checkbox
};

}  // namespace wb::tray
