/*
 * Turns a ViewState into what the window draws. FrameLayout fits the camera frame into a pixel
 * area at one scale for both axes and centres it. LayoutFor picks the calibration's grid as the
 * frame, or a 1024×768 placeholder. TrailStrength fades trail points by age, and the line builders
 * fill the Texts formats with state, verdict and recording figures.
 */
#include "receiverview/view_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wb::receiverview {
namespace {

constexpr double kPlaceholderWidth = 1024;
constexpr double kPlaceholderHeight = 768;

// printf into a string; the formats are the view's own texts.
template <typename... Args>
std::string Format(const std::string& format, Args... args) {
  char buffer[256];
  // Output longer than 255 characters is cut off; each format's conversions must match the
  // arguments passed to it.
  std::snprintf(buffer, sizeof buffer, format.c_str(), args...);
  return buffer;
}

std::string Number(uint64_t value) { return std::to_string(value); }

std::string Percent(double value) {
  char buffer[32];
  // The sign is dropped because the inside and outside texts carry the direction: -2.04 prints as
  // 2.0.
  std::snprintf(buffer, sizeof buffer, "%.1f", std::fabs(value));
  return buffer;
}

const std::string& EdgeName(Edge edge, const Texts& texts) {
  switch (edge) {
    case Edge::kLeft: return texts[text::kEdgeLeft];
    case Edge::kTop: return texts[text::kEdgeTop];
    case Edge::kRight: return texts[text::kEdgeRight];
    // Bottom, and any value outside the enum, fall through to the bottom text.
    case Edge::kBottom: break;
  }
  return texts[text::kEdgeBottom];
}

}  // namespace

FrameLayout::FrameLayout(double frameWidth, double frameHeight, PixelRect area) {
  // Clamping to 1 keeps the divisions finite for empty frames.
  frameWidth = std::max(frameWidth, 1.0);
  frameHeight = std::max(frameHeight, 1.0);
  // Example: a 1024×768 frame in an 800×800 area gives scale 0.78125, a frame of 800×600, and 100
  // pixels above and below it.
  scale_ = std::min(area.width / frameWidth, area.height / frameHeight);
  frame_.width = static_cast<int>(std::lround(frameWidth * scale_));
  frame_.height = static_cast<int>(std::lround(frameHeight * scale_));
  frame_.left = area.left + (area.width - frame_.width) / 2;
  frame_.top = area.top + (area.height - frame_.height) / 2;
}

// Camera coordinates scale by the same factor and are rounded to whole pixels from the frame's
// corner.
PixelPoint FrameLayout::ToPixels(const CameraPoint& point) const {
  return {frame_.left + static_cast<int>(std::lround(point.u * scale_)),
          frame_.top + static_cast<int>(std::lround(point.v * scale_))};
}

FrameLayout LayoutFor(const ViewState& state, PixelRect area) {
  // Only a grid with positive width and height is used; otherwise the placeholder frame is laid
  // out.
  if (state.calibration && state.calibration->GridWidth() > 0 && state.calibration->GridHeight() > 0) {
    return FrameLayout(state.calibration->GridWidth(), state.calibration->GridHeight(), area);
  }
  return FrameLayout(kPlaceholderWidth, kPlaceholderHeight, area);
}

double TrailStrength(uint32_t ageMs) {
  if (ageMs >= ReceiverView::kTrailMs) return 0;
  // The fade is linear: 250 ms old gives 0.75, and 1000 ms or more gives 0.
  return 1.0 - static_cast<double>(ageMs) / ReceiverView::kTrailMs;
}

std::vector<std::string> StatusLines(const ViewState& state, const Texts& texts) {
  std::vector<std::string> lines;
  // Without the block, only the waiting line is shown.
  if (!state.blockPresent) {
    lines.push_back(texts[text::kWaitingForSuite]);
    return lines;
  }
  if (!state.DriverRuns()) {
    lines.push_back(texts[text::kNoDriver]);
  } else {
    // Any running driver other than the USB one is labelled serial.
    lines.push_back(texts[state.driver == shared::view::Writer::kUsbDriver ? text::kDriverUsb : text::kDriverSerial]);
  }
  lines.push_back(Format(texts[text::kPreMode], state.preMode));
  // Board details show only while a driver runs, so an identity kept from a stopped driver stays
  // hidden.
  if (state.identity && state.DriverRuns()) {
    const shared::view::BoardIdentity& board = *state.identity;
    if (board.link == shared::view::LinkKind::kUsb) {
      lines.push_back(Format(texts[text::kBoardUsb], board.vendorId, board.productId, board.version));
    } else if (board.link == shared::view::LinkKind::kSerial) {
      lines.push_back(Format(texts[text::kBoardSerial], board.serialPort));
    }
    if (board.typeReply) lines.push_back(Format(texts[text::kBoardType], (*board.typeReply)[0], (*board.typeReply)[1]));
  }
  lines.push_back(texts[state.light ? text::kLight : text::kNoLight]);
  lines.push_back(Format(texts[text::kAbnormalCounters], state.abnormal.consecutiveLight, state.abnormal.recovery));
  if (state.abnormal.abnormal) lines.push_back(texts[text::kAbnormalNow]);
  lines.push_back(Format(texts[text::kSamplesPerSecond], state.samplesPerSecond));
  // The 64-bit counters are passed as text, so the format takes them as strings.
  lines.push_back(Format(texts[text::kInvalidAndLost], Number(state.invalid).c_str(), Number(state.dropped).c_str()));
  return lines;
}

std::vector<std::string> VerdictLines(const Verdict& verdict, const Texts& texts) {
  // An unknown verdict gives one line; otherwise the lines are the verdict and its smallest margin
  // with that edge.
  if (!verdict.known) return {texts[text::kVerdictUnknown]};
  const std::string edge = EdgeName(verdict.smallestEdge, texts);
  const std::string amount = Percent(verdict.smallestPercent);
  if (verdict.inside) {
    return {texts[text::kVerdictInside], Format(texts[text::kMarginInside], amount.c_str(), edge.c_str())};
  }
  return {texts[text::kVerdictOutside], Format(texts[text::kMarginOutside], amount.c_str(), edge.c_str())};
}

std::string RecordingLine(uint32_t elapsedMs, uint64_t bytes, const Texts& texts) {
  const uint32_t seconds = elapsedMs / 1000;
  // Example: 125000 ms and 1500 bytes give 2 minutes, 5 seconds and 2 KiB; sizes round up to whole
  // KiB, and 0 bytes stays 0.
  return Format(texts[text::kRecordingFor], static_cast<int>(seconds / 60), static_cast<int>(seconds % 60),
                Number((bytes + 1023) / 1024).c_str());
}

}  // namespace wb::receiverview
