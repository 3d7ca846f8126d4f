#pragma once
// Catches the board's answers to 'T', 'e' and 'd' as they pass on the link,
// for the receiver view: the sending side follows the command stream as the
// board reads it (so a data byte of an upload is never taken for a command)
// and says which answer to expect; the receiving side collects it. On
// ZelvoHID the two sides run on two threads (the send tick and the reader):
// they share one atomic word and nothing else, so neither ever waits.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/command_stream.h"

namespace wb::boardview {

struct CaughtReply {
  uint8_t command = 0;  // 'T', 'e' or 'd'
  std::vector<uint8_t> bytes;
  bool operator==(const CaughtReply&) const = default;
};

class ReplyCatcher {
 public:
  // `outlineFrameBytes`: what follows 'g' on this link (640 on USB, 646 serial).
  explicit ReplyCatcher(size_t outlineFrameBytes) : commands_(outlineFrameBytes) {}

  // The sending thread: command bytes as they leave, in order.
  void Sent(uint32_t timeMs, std::span<const uint8_t> bytes);
  // The receiving thread: answer bytes as they arrive. A whole answer is returned.
  std::optional<CaughtReply> Received(std::span<const uint8_t> bytes);

 private:
  void Expect(uint8_t command);

  // Sending side.
  link::CommandStream commands_;
  uint32_t generation_ = 0;

  // Shared: the answer expected now, generation << 8 | command; 0: none.
  std::atomic<uint32_t> expected_{0};

  // Receiving side.
  uint32_t collecting_ = 0;  // the expectation being collected
  bool caught_ = false;      // its answer is complete and was handed out
  std::vector<uint8_t> bytes_;
};

}  // namespace wb::boardview
