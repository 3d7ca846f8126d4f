// The loopback wire as both ends read it: any bytes, cut into any pieces, go
// through the line reader; every line is parsed as a request (the server's
// side) and as a reply (the client's side). Whatever parses must format to
// a line that parses back to the same thing, and no line handed out may be
// longer than the wire allows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support/invariant.h"
#include "platform/loopback/loopback_wire.h"

namespace {

namespace wire = wb::platform::loopback;

// The formatted line without its '\n', as the reader hands it out.
std::string_view WithoutNewline(const std::string& line) {
  if (line.empty() || line.back() != '\n') wb::fuzz::InvariantBroken();
  return std::string_view(line).substr(0, line.size() - 1);
}

template <typename Message, typename Parse, typename Format>
void CheckRoundTrip(const std::optional<Message>& parsed, Parse parse, Format format) {
  if (!parsed) return;
  const std::string line = format(*parsed);
  const std::optional<Message> again = parse(WithoutNewline(line));
  if (!again || format(*again) != line) wb::fuzz::InvariantBroken();
}

void CheckLine(const std::string& line) {
  if (line.size() > wire::kMaxLineBytes || line.find('\n') != std::string::npos) wb::fuzz::InvariantBroken();
  CheckRoundTrip(wire::ParseRequest(line), wire::ParseRequest, wire::FormatRequest);
  CheckRoundTrip(wire::ParseReply(line), wire::ParseReply, wire::FormatReply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string port = input.ConsumeRandomLengthString(12);
  (void)wire::PortFromVariable(port.c_str());

  wire::LineReader reader;
  while (input.remaining_bytes() > 0) {
    const size_t piece = input.ConsumeIntegralInRange<size_t>(1, 2 * wire::kMaxLineBytes);
    const std::string bytes = input.ConsumeBytesAsString(piece);
    for (const std::string& line : reader.Feed(bytes)) CheckLine(line);
  }
  return 0;
}
