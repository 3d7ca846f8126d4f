#pragma once
// The loopback wire: how the Windows programs of the loopback build reach a
// receiver server on 127.0.0.1 instead of the USB bus. Plain text lines
// ending in '\n' on the control connection; on a device connection, after
// "OPEN <path>" and "OK", 9-byte reports back to back in both directions.
//
//   client            server
//   LIST         ->
//                <-   USB <instance-id>                  (every present USB device)
//                <-   HID <path> <vid> <pid> <version>   (hex, four digits each)
//                <-   END
//   WATCH        ->
//                <-   ARRIVAL | REMOVAL                  (whenever a device comes or goes)
//   OPEN <path>  ->
//                <-   OK | NO
//
// Pure code, shared by the Win32 client and the receiver server.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wb::platform::loopback {

constexpr uint16_t kDefaultPort = 47810;
constexpr const char* kPortVariable = "WB_LOOPBACK_PORT";
constexpr size_t kReportBytes = 9;
// A longer line is no line of this wire: the reader drops it.
constexpr size_t kMaxLineBytes = 1024;

// What a client asks for.
struct ListRequest {};
struct WatchRequest {};
struct OpenRequest {
  std::string path;
};
using Request = std::variant<ListRequest, WatchRequest, OpenRequest>;

// What the server answers on the control connection.
struct UsbDeviceLine {
  std::string instanceId;
};
struct HidDeviceLine {
  std::string path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t version = 0;
};
struct EndOfList {};
struct DeviceArrival {};
struct DeviceRemoval {};
struct OpenAccepted {};
struct OpenRefused {};
using Reply =
    std::variant<UsbDeviceLine, HidDeviceLine, EndOfList, DeviceArrival, DeviceRemoval, OpenAccepted, OpenRefused>;

// One line without its '\n' (a '\r' before it is dropped too); nullopt when
// it is none of the wire's forms.
std::optional<Request> ParseRequest(std::string_view line);
std::optional<Reply> ParseReply(std::string_view line);

// Whole lines, '\n' included. Identifiers and paths must hold no white space.
std::string FormatRequest(const Request& request);
std::string FormatReply(const Reply& reply);

// Parses a port number for kPortVariable; the default when unset or invalid.
uint16_t PortFromVariable(const char* value);

// Splits a byte stream into lines. A line longer than kMaxLineBytes is
// dropped whole, so a peer that never sends '\n' costs bounded memory.
class LineReader {
 public:
  // Adds bytes; returns the lines they completed, in order.
  std::vector<std::string> Feed(std::string_view bytes);

 private:
  std::string partial_;
  bool discarding_ = false;
};

}  // namespace wb::platform::loopback
