#include "sim/receiver/sim_serial_ports.h"

#include "sim/receiver/serial_framing.h"

namespace wb::sim {

// --- the receiver behind a serial port ---------------------------------------------

SerialReceiver::SerialReceiver(Kernel& kernel, receiver::BoardConfig config)
    : kernel_(kernel),
      board_([&config, &kernel] {
        config.outlineFrameBytes = link::kOutlineFrameBytes + link::kSerialOutlineTrailer;
        // All randomness in a simulation flows from the kernel's one seed.
        config.noiseSeed = kernel.Random()();
        return std::move(config);
      }()),
      runner_(
          kernel, board_,
          [this](std::vector<receiver::Emission> output) {
            if (!link_) return;
            std::vector<uint8_t> bytes;
            for (const receiver::Emission& emission : output) {
              const std::vector<uint8_t> line = receiver::serial::LineBytes(emission);
              bytes.insert(bytes.end(), line.begin(), line.end());
            }
            link_->send(bytes);
          },
          [this] {
            // Detaching resets link_, so call a copy of the function.
            if (link_) std::function<void()>(link_->detach)();
          }) {}

void SerialReceiver::SetScript(receiver::PenTimeline script) {
  script_ = std::move(script);
  if (link_) board_.SetScript(*script_, kernel_.Now());
}

void SerialReceiver::Connected(SerialDeviceLink link) {
  link_ = std::move(link);
  if (script_) board_.SetScript(*script_, kernel_.Now());
  runner_.Start();
}

void SerialReceiver::Disconnected() {
  runner_.Stop();
  link_.reset();
}

void SerialReceiver::HostBytes(std::span<const uint8_t> bytes) { runner_.Input(bytes); }

}  // namespace wb::sim
