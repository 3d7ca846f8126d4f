#pragma once
// What a driver shows the receiver view, published where it happens: the
// driver talks to the board, moves the pointer and reads its clock through
// the ports this object hands it, which pass every call on unchanged and
// copy what crossed into the view channel of the shared block
// (shared/view_channel.h). Publishing never waits and never fails the
// driver; before Attach it publishes nothing.
//
// Threads: the receiving thread (ZelvoHID's reader, ZelvoCom's main thread)
// publishes input, pointer calls and the light counters; the sending thread
// (ZelvoHID's dialog thread, ZelvoCom's main thread) publishes output; the
// identity is written by the thread that opens the link and then by the
// receiving thread; the calibration by the thread that builds the tables.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boardview/reply_catcher.h"
#include "engine/abnormal_light.h"
#include "engine/position_tables.h"
#include "engine/reference_grid.h"
#include "platform/ports/os.h"
#include "shared/view_channel.h"

namespace wb::boardview {

// The screen's border as the forward model puts it in the camera: corners
// and edge points clockwise from the top-left, 16 per edge.
std::vector<shared::view::CameraPoint> ScreenBorderInCamera(const engine::ReferenceGrid& grid);
// The calibration as the driver holds it, ready for the view.
shared::view::DriverCalibration HeldCalibration(const engine::ReferenceGrid& grid, const engine::PositionTables& tables,
                                                bool tablesBuilt);

class BoardPublisher {
 public:
  explicit BoardPublisher(platform::Os& os);
  ~BoardPublisher();
  BoardPublisher(const BoardPublisher&) = delete;
  BoardPublisher& operator=(const BoardPublisher&) = delete;

  // Before the driver's threads start.
  void Attach(shared::SharedBlock block, shared::view::Writer writer);

  // The ports the driver uses in place of its own.
  platform::HidBus& HidBus();
  platform::SerialPorts& SerialPorts();
  platform::Pointer& Pointer();

  // The counters published with every input; read on the receiving thread.
  void WatchLight(const engine::AbnormalLight* light) { light_ = light; }

  // The receiving thread took a calibration request for this grid.
  void CalibrationRequestTaken(int32_t refNx, int32_t refNy, int32_t sideSpace);
  // The tables were built (or found unusable): the thread that built them.
  void TablesChanged(const engine::ReferenceGrid& grid, const engine::PositionTables& tables, bool tablesBuilt);

  // For the decorators.
  void Input(std::span<const uint8_t> bytes, uint8_t port);
  void QuietRead() { FlushSerial(); }
  void Output(std::span<const uint8_t> bytes, uint8_t port);
  void LinkLost(uint8_t port);
  void PortOpened(uint8_t port);
  void UsbOpened(const platform::HidAttributes& attributes);
  void PointerCall(uint32_t flags, int32_t dx, int32_t dy);

 private:
  class UsbBus;
  class SerialBus;
  class PointerPort;

  void Caught(const CaughtReply& reply);
  void PublishLight();
  // Serial reads come a byte at a time and the outline leaves two bytes a
  // write: bytes of one direction and millisecond share entries, published
  // when full, when time moves on, and before any other entry.
  void GatherSerial(bool sent, std::span<const uint8_t> bytes, uint8_t port);
  void FlushSerial();

  platform::Os& os_;
  shared::view::ViewWriter writer_;
  std::unique_ptr<UsbBus> usbBus_;
  std::unique_ptr<SerialBus> serialBus_;
  std::unique_ptr<PointerPort> pointer_;
  std::unique_ptr<ReplyCatcher> catcher_;
  shared::view::BoardIdentity identity_;  // the thread that owns the identity now
  const engine::AbnormalLight* light_ = nullptr;
  shared::view::LightCounters publishedLight_;                   // the receiving thread
  std::array<uint8_t, shared::view::kEntryPayload> gathered_{};  // serial: the main thread
  size_t gatheredLength_ = 0;
  bool gatheredSent_ = false;
  uint32_t gatheredAt_ = 0;
  uint8_t gatheredPort_ = 0;
};

}  // namespace wb::boardview
