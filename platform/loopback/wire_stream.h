#pragma once
// A connection of the loopback wire read as the client reads it: text lines
// on the control and notice connections, 9-byte reports on a device
// connection.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/loopback/loopback_socket.h"
#include "platform/loopback/loopback_wire.h"
#include "platform/ports/hid_bus.h"

namespace wb::platform::loopback {

enum class ReportRead { kReport, kTimedOut, kClosed };

class WireStream {
 public:
  explicit WireStream(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}

  bool Connected() const { return socket_->Connected(); }
  bool Closed() const { return socket_->Closed(); }
  bool Send(std::string_view bytes) { return socket_->Send(bytes); }
  void Shutdown() { socket_->Shutdown(); }

  // The next line within timeoutMs; nullopt on time-out or close (Closed()).
  std::optional<std::string> ReadLine(uint32_t timeoutMs);

  // The next input report within timeoutMs. Like the HID class driver's
  // ring, the stream holds only the newest kHidInputBufferReports unread
  // reports: a reader that fell behind finds the latest ones, not reports
  // from seconds ago.
  ReportRead ReadReport(HidReport& report, uint32_t timeoutMs);

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  // Waits for more bytes until the deadline; false on time-out or close.
  bool ReceiveBefore(Deadline deadline);
  // Keeps the newest kHidInputBufferReports whole reports (and the start
  // of the next one) of what has arrived.
  void DropAllButNewest();

  std::unique_ptr<Socket> socket_;
  std::string received_;  // bytes not handed out yet
  LineReader lines_;
  std::vector<std::string> pendingLines_;
};

}  // namespace wb::platform::loopback
