#pragma once
// The tray ports zelvoctl's calibration needs, on SDL2: the full-screen
// calibration window (borderless, topmost, at (0, 0) in the screen's size,
// titled so that the drivers find it: its messages arrive on the named
// window socket of the loop), the skins drawn from their PNG files
// (SDL2_image), the prompt (template 134's texts, buttons and place, drawn
// on the screen) and message boxes. SDL's events are pumped by a loop timer.
#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <optional>
#include <string>

#include "platform/linux/linux_ui_loop.h"
#include "platform/ports/files.h"
#include "platform/ports/tray_shell.h"

namespace wb::tray::linuxshell {

class SdlTrayPorts final : public platform::TrayShell,
                           public platform::TrayDialogs,
                           public platform::CalibrationWindow,
                           public platform::Images,
                           public platform::Registry {
 public:
  static constexpr uint32_t kPumpTimer = 900;  // apart from the tray's timer ids
  static constexpr uint32_t kPumpMs = 15;

  SdlTrayPorts(platform::linuxos::LinuxUiLoop& loop, platform::Files& files);
  ~SdlTrayPorts() override;
  platform::TrayPorts& Ports() { return ports_; }
  // Handles SDL's waiting events (the loop's kPumpTimer).
  void Pump();

  // TrayShell: only the events and the executable's path serve here.
  void Attach(platform::TrayEvents& events) override { events_ = &events; }
  bool AddIcon(uint32_t) override { return false; }
  bool ChangeIcon(uint32_t) override { return false; }
  void RemoveIcon() override {}
  void ShowMenu(std::span<const platform::MenuItem>) override {}
  std::string ExecutablePath() override { return files_.ModulePath(); }

  // TrayDialogs: the prompt and message boxes.
  void OpenGridChoice() override {}
  void OpenPrompt(platform::ScreenSize screen) override;
  void ClosePrompt() override;
  void OpenSettings(bool) override {}
  void OpenAbout() override {}
  void ShowMessageBox(platform::UiText text, platform::UiText caption, platform::MessageBoxOwner owner) override;

  // CalibrationWindow
  bool Open(std::string_view title, platform::ScreenSize size) override;
  void Redraw(const platform::CalibrationScene& scene) override;
  void End(bool ok) override;

  bool CanLoad(const std::string& path) override;

  // Registry: zelvoctl keeps its autostart in XDG files, not here.
  std::optional<std::string> ReadRunValue(std::string_view) override { return std::nullopt; }
  platform::RunValueWrite WriteRunValue(std::string_view, std::string_view) override {
    return platform::RunValueWrite::kKeyNotWritable;
  }

 private:
  struct Box {
    SDL_Rect frame{};
    std::string caption;
    std::string text;
    SDL_Rect ok{};
    std::optional<SDL_Rect> cancel;
  };
  void Paint();
  void PaintBox(const Box& box);
  void DrawText(const std::string& text, const SDL_Rect& area, bool centred);
  void Button(const SDL_Rect& rect, const char* label);
  SDL_Texture* Texture(const std::string& path);
  void OnMouseUp(int x, int y);
  void OnKey(SDL_Keycode key);

  platform::linuxos::LinuxUiLoop& loop_;
  platform::Files& files_;
  platform::TrayEvents* events_ = nullptr;
  platform::TrayPorts ports_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  TTF_Font* font_ = nullptr;
  std::string title_;
  platform::CalibrationScene scene_;
  std::optional<Box> prompt_;
  std::optional<Box> messageBox_;
  std::map<std::string, SDL_Texture*> textures_;
  std::map<std::string, bool> loadable_;
};

}  // namespace wb::tray::linuxshell
