#pragma once
// The per-sample path both drivers share once a sample is decoded: mapping
// through the lookup tables, the check against the screen, the abnormal-light
// counters and pointer emulation, with the sample counter that is the
// tracking engine's clock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/abnormal_light.h"
#include "engine/pointer_emulation.h"
#include "engine/position_tables.h"
#include "engine/reference_grid.h"
#include "platform/ports/clock.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/pointer.h"
#include "platform/ports/user_signals.h"
#include "shared/shared_block.h"

namespace wb::engine {

struct SamplePathPorts {
  platform::Pointer& pointer;
  platform::Power& power;
  platform::Clock& clock;
  platform::Diagnostics& diagnostics;
  platform::Sound& sound;
};

class SamplePath {
 public:
  // `sendBackgroundDetect` sends one 'B'.
  SamplePath(SamplePathPorts ports, const shared::SharedBlock& block, SystemWake wake,
             std::function<void()> sendBackgroundDetect);
  SamplePath(const SamplePath&) = delete;
  SamplePath& operator=(const SamplePath&) = delete;

  ReferenceGrid& Grid() { return grid_; }
  PositionTables& Tables() { return tables_; }
  AbnormalLight& Abnormal() { return abnormal_; }
  PointerEmulator& Pointer() { return pointer_; }

  // One more sample (a no-light marker or a completed record).
  uint32_t CountSample() { return sampleCounter_.fetch_add(1) + 1; }
  uint32_t SampleCounter() const { return sampleCounter_.load(); }

  // The screen position of a raw sample, or nothing when it lies outside the
  // inverse grid or outside the accepted window around the screen.
  std::optional<ScreenPoint> MapAccepted(double u, double v) const;

  void LightSample(ScreenPoint point);
  void DarkSample();

 private:
  ReferenceGrid grid_;
  PositionTables tables_;
  AbnormalLight abnormal_;
  PointerEmulator pointer_;
  std::atomic<uint32_t> sampleCounter_{0};
};

}  // namespace wb::engine
