/*
 * Gives the calibration screen an SDL window. The window is borderless and always on top, and it
 * is registered with the UI loop under the screen's title, so messages sent to that title reach
 * the attached TrayEvents. A pump timer's ticks drain SDL's input. Each draw clears to the stored
 * scene's background and redraws all its images, then draws the prompt and any message box on top.
 * While the prompt is open it takes every click and key; otherwise clicks and Esc become abort
 * input, and a message box runs its own blocking loop until it is dismissed.
 */
#include "tray/linux/sdl_tray_ports.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <array>

#include "platform/linux/linux_names.h"
#include "shared/shared_block.h"

namespace wb::tray::linuxshell {
namespace {

using platform::linuxos::PosixPathOf;

// Template 134, the prompt: its caption, text and buttons.
constexpr const char* kPromptCaption = "提示";
constexpr const char* kPromptText =
    "按下接收盒上的紅色按鈕，將鐳射點對準螢幕上的紅色中心點，然後點擊[確定]按鈕開始進行定位操作。";
constexpr const char* kOkLabel = "確定";
constexpr const char* kCancelLabel = "取消";
// Its size on the screen: 250 x 84 dialog units of Arial 11 pt.
constexpr int kPromptWidth = 380;
constexpr int kPromptHeight = 140;
constexpr int kMessageWidth = 460;
constexpr int kMessageHeight = 150;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 28;
constexpr int kCaptionHeight = 26;
constexpr int kFontPoints = 15;
constexpr uint32_t kCloseMessage = 0x0010;  // WM_CLOSE

// Fonts with the Traditional Chinese characters, in the order they are tried.
constexpr std::array<const char*, 4> kFonts{
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

bool Inside(const SDL_Rect& rect, int x, int y) {
  const SDL_Point point{x, y};
  return SDL_PointInRect(&point, &rect);
}

}  // namespace

SdlTrayPorts::SdlTrayPorts(platform::linuxos::LinuxUiLoop& loop, platform::Files& files)
    : loop_(loop), files_(files), ports_{*this, *this, *this, *this, *this} {
  // Setting this SDL hint to 0 asks that the compositor keep running while the full-screen window
  // is shown.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_Init(SDL_INIT_VIDEO);
  IMG_Init(IMG_INIT_PNG);
  // The fonts are tried only when TTF starts, and the first that opens is kept. With a null font,
  // DrawText draws no text, while boxes and buttons still paint.
  if (TTF_Init() == 0) {
    for (const char* path : kFonts) {
      if ((font_ = TTF_OpenFont(path, kFontPoints)) != nullptr) break;
    }
  }
}

SdlTrayPorts::~SdlTrayPorts() {
  for (const auto& [path, texture] : textures_) {
    if (texture != nullptr) SDL_DestroyTexture(texture);
  }
  if (font_ != nullptr) TTF_CloseFont(font_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  // Textures, font, renderer and window are released before the libraries shut down, and the
  // libraries shut down in the reverse order of their start.
  TTF_Quit();
  IMG_Quit();
  SDL_Quit();
}

bool SdlTrayPorts::Open(std::string_view title, platform::ScreenSize size) {
  title_ = std::string(title);
  window_ = SDL_CreateWindow(title_.c_str(), 0, 0, size.width, size.height,
                             SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SHOWN);
  if (window_ == nullptr) return false;
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  SDL_RaiseWindow(window_);
  // The drivers find the screen by its title and send it 3034 and WM_CLOSE.
  loop_.OpenWindow(title_, [this](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
    // Messages that arrive before events are attached are dropped, and every message answers 0.
    if (events_ == nullptr) return 0;
    if (message == shared::kCalibrationReportMessage) events_->OnCalibrationReport(wParam, lParam);
    if (message == kCloseMessage) events_->OnCalibrationClose();
    return 0;
  });
  loop_.SetTimer(kPumpTimer, kPumpMs);
  // The result reports the renderer only: if it fails, the window and its registration stay, and
  // Paint does nothing.
  return renderer_ != nullptr;
}

void SdlTrayPorts::Redraw(const platform::CalibrationScene& scene) {
  scene_ = scene;
  Paint();
}

// The window is hidden, not destroyed; the destructor destroys it, and the stored scene stays.
void SdlTrayPorts::End(bool) {
  loop_.KillTimer(kPumpTimer);
  loop_.CloseWindow(title_);
  prompt_.reset();
  if (window_ != nullptr) SDL_HideWindow(window_);
}

bool SdlTrayPorts::CanLoad(const std::string& path) {
  const auto known = loadable_.find(path);
  if (known != loadable_.end()) return known->second;
  SDL_Surface* image = IMG_Load(PosixPathOf(path).c_str());
  if (image != nullptr) SDL_FreeSurface(image);
  // Both yes and no are cached, and the surface is freed at once, so only whether the image loads
  // is kept.
  return loadable_[path] = image != nullptr;
}

SDL_Texture* SdlTrayPorts::Texture(const std::string& path) {
  const auto known = textures_.find(path);
  if (known != textures_.end()) return known->second;
  // A failed load is cached as null too, so a missing image is tried only once per path.
  return textures_[path] = IMG_LoadTexture(renderer_, PosixPathOf(path).c_str());
}

void SdlTrayPorts::OpenPrompt(platform::ScreenSize screen) {
  Box box;
  // The prompt is centred horizontally and set 30 pixels below the middle. On a 1920 x 1080 screen
  // the frame is at (770, 570), the buttons at y 672, OK at x 860 and cancel at x 970.
  box.frame = {screen.width / 2 - kPromptWidth / 2, screen.height / 2 + 30, kPromptWidth, kPromptHeight};
  box.caption = kPromptCaption;
  box.text = kPromptText;
  const int buttonsY = box.frame.y + box.frame.h - kButtonHeight - 10;
  box.ok = {box.frame.x + box.frame.w / 2 - kButtonWidth - 10, buttonsY, kButtonWidth, kButtonHeight};
  box.cancel = SDL_Rect{box.frame.x + box.frame.w / 2 + 10, buttonsY, kButtonWidth, kButtonHeight};
  prompt_ = box;
  Paint();
}

void SdlTrayPorts::ClosePrompt() {
  prompt_.reset();
  Paint();
}

// Modal: only the box answers until it is dismissed (OK, Enter or Esc).
void SdlTrayPorts::ShowMessageBox(platform::UiText text, platform::UiText caption, platform::MessageBoxOwner) {
  // Without a window, the box centres in 920 x 300 pixels.
  int width = kMessageWidth * 2;
  int height = kMessageHeight * 2;
  if (window_ != nullptr) SDL_GetWindowSize(window_, &width, &height);
  Box box;
  box.frame = {width / 2 - kMessageWidth / 2, height / 2 - kMessageHeight / 2, kMessageWidth, kMessageHeight};
  box.caption = std::string(caption.utf8);
  box.text = std::string(text.utf8);
  box.ok = {box.frame.x + box.frame.w / 2 - kButtonWidth / 2, box.frame.y + box.frame.h - kButtonHeight - 10,
            kButtonWidth, kButtonHeight};
  messageBox_ = box;
  Paint();
  // Events taken here never reach Pump: clicks, other keys and a quit request during the box never
  // reach TrayEvents, and a quit only dismisses the box.
  while (messageBox_) {
    SDL_Event event;
    // The wait returns 0 after 100 ms without an event, and the loop then checks again.
    if (SDL_WaitEventTimeout(&event, 100) == 0) continue;
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_MOUSEBUTTONUP && Inside(messageBox_->ok, event.button.x, event.button.y)) break;
    if (event.type == SDL_KEYDOWN && (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_ESCAPE))
      break;
    if (event.type == SDL_WINDOWEVENT) Paint();
  }
  messageBox_.reset();
  Paint();
}

void SdlTrayPorts::Pump() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) OnMouseUp(event.button.x, event.button.y);
        break;
      case SDL_KEYDOWN: OnKey(event.key.keysym.sym); break;
      case SDL_QUIT:
        // Closing the window through SDL follows the same rule as a WM_CLOSE sent to the title.
        if (events_ != nullptr) events_->OnCalibrationClose();
        break;
      case SDL_WINDOWEVENT: Paint(); break;
      default: break;
    }
  }
}

void SdlTrayPorts::OnMouseUp(int x, int y) {
  if (events_ == nullptr) return;
  if (prompt_) {
    // The prompt is modal: clicks elsewhere reach nothing.
    if (Inside(prompt_->ok, x, y)) {
      // The box is removed and repainted away before the screen hears the answer.
      prompt_.reset();
      Paint();
      events_->OnPromptClosed(true);
    } else if (prompt_->cancel && Inside(*prompt_->cancel, x, y)) {
      prompt_.reset();
      Paint();
      events_->OnPromptClosed(false);
    }
    return;
  }
  events_->OnCalibrationAbortInput();
}

void SdlTrayPorts::OnKey(SDL_Keycode key) {
  if (events_ == nullptr) return;
  if (prompt_) {
    // Enter confirms and Esc declines; every other key is ignored while the prompt is open.
    if (key != SDLK_RETURN && key != SDLK_ESCAPE) return;
    prompt_.reset();
    Paint();
    events_->OnPromptClosed(key == SDLK_RETURN);
    return;
  }
  if (key == SDLK_ESCAPE) events_->OnCalibrationAbortInput();
}

void SdlTrayPorts::Paint() {
  if (renderer_ == nullptr) return;
  const uint32_t colour = scene_.background;
  // The colour's low byte is red, then green, then blue: kBackgroundColour 0x00E6E6E6 gives 230,
  // 230, 230.
  SDL_SetRenderDrawColor(renderer_, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, 255);
  SDL_RenderClear(renderer_);
  for (const platform::ImagePlacement& image : scene_.images) {
    SDL_Texture* texture = Texture(image.path);
    if (texture == nullptr) continue;  // a missing image draws nothing
    int width = 0;
    int height = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &width, &height);
    // Each image is centred on its point: a 40 x 40 image at (100, 100) is drawn from (80, 80).
    const SDL_Rect place{image.centreX - width / 2, image.centreY - height / 2, width, height};
    SDL_RenderCopy(renderer_, texture, nullptr, &place);
  }
  if (prompt_) PaintBox(*prompt_);
  if (messageBox_) PaintBox(*messageBox_);
  SDL_RenderPresent(renderer_);
}

void SdlTrayPorts::PaintBox(const Box& box) {
  SDL_SetRenderDrawColor(renderer_, 240, 240, 240, 255);
  SDL_RenderFillRect(renderer_, &box.frame);
  const SDL_Rect caption{box.frame.x, box.frame.y, box.frame.w, kCaptionHeight};
  SDL_SetRenderDrawColor(renderer_, 0, 84, 166, 255);
  SDL_RenderFillRect(renderer_, &caption);
  SDL_SetRenderDrawColor(renderer_, 90, 90, 90, 255);
  SDL_RenderDrawRect(renderer_, &box.frame);
  DrawText(box.caption, {caption.x + 8, caption.y + 3, caption.w - 16, caption.h - 6}, false);
  const int textTop = box.frame.y + kCaptionHeight + 8;
  DrawText(box.text, {box.frame.x + 12, textTop, box.frame.w - 24, box.ok.y - textTop - 6}, false);
  // A two-button box labels its OK button with kOkLabel, and a single-button box shows plain OK.
  Button(box.ok, box.cancel ? kOkLabel : "OK");
  if (box.cancel) Button(*box.cancel, kCancelLabel);
}

void SdlTrayPorts::Button(const SDL_Rect& rect, const char* label) {
  SDL_SetRenderDrawColor(renderer_, 225, 225, 225, 255);
  SDL_RenderFillRect(renderer_, &rect);
  SDL_SetRenderDrawColor(renderer_, 110, 110, 110, 255);
  SDL_RenderDrawRect(renderer_, &rect);
  DrawText(label, {rect.x, rect.y + 4, rect.w, rect.h - 8}, true);
}

void SdlTrayPorts::DrawText(const std::string& text, const SDL_Rect& area, bool centred) {
  if (font_ == nullptr || text.empty() || area.w <= 0) return;
  // White ink goes only to a short, left-aligned area. The caption's area is 20 high and gets
  // white; the prompt's text area on a 1920 x 1080 screen is 672 - 604 - 6 = 62 high and gets
  // black.
  const bool onCaption = area.h <= kCaptionHeight && !centred;
  const SDL_Color ink = onCaption ? SDL_Color{255, 255, 255, 255} : SDL_Color{0, 0, 0, 255};
  SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(font_, text.c_str(), ink, static_cast<Uint32>(area.w));
  if (surface == nullptr) return;
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
  // The copy is clipped to the area, and the source rectangle matches it, so overflowing text is
  // cut off rather than scaled.
  SDL_Rect place{area.x, area.y, std::min(surface->w, area.w), std::min(surface->h, std::max(area.h, 0))};
  if (centred) place.x = area.x + (area.w - place.w) / 2;
  const SDL_Rect source{0, 0, place.w, place.h};
  SDL_RenderCopy(renderer_, texture, &source, &place);
  SDL_DestroyTexture(texture);
  SDL_FreeSurface(surface);
}

}  // namespace wb::tray::linuxshell
