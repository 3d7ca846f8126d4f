/*
 * Puts the receiver board behind a serial port, with the outline frame sized for the serial link
 * plus its trailer. Each batch of emissions becomes their line bytes joined into one send.
 * Connected stores the link before connecting the board, and Disconnected disconnects the board
 * before dropping the link.
 */
#include "sim/receiver/sim_serial_ports.h"

#include "sim/receiver/serial_framing.h"

namespace wb::sim {

// --- the receiver behind a serial port ---------------------------------------------

SerialReceiver::SerialReceiver(Kernel& kernel, receiver::BoardConfig config)
    : board_(
          kernel, std::move(config), link::kOutlineFrameBytes + link::kSerialOutlineTrailer,
          [this](std::vector<receiver::Emission> output) {
            // Output produced while no link exists is discarded.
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

void SerialReceiver::Connected(SerialDeviceLink link) {
  link_ = std::move(link);
  board_.Connect();
}

void SerialReceiver::Disconnected() {
  board_.Disconnect();
  link_.reset();
}

}  // namespace wb::sim
