/*
 * The sending side turns each command that has an answer into a fresh expectation word: a 16-bit
 * generation in the upper bits and the command in the low byte. Because the generation advances
 * even when the same command repeats, the receiving side notices a second 'T' and starts over. It
 * collects bytes up to the answer's length and hands each answer out once.
 */
#include "boardview/reply_catcher.h"

#include "link/board_command_letters.h"
#include "link/board_formats.h"

namespace wb::boardview {
namespace {

constexpr size_t kTypeReplyBytes = 4;

size_t AnswerLength(uint8_t command) {
  switch (command) {
    case link::command::kTypeQuery: return kTypeReplyBytes;
    case link::command::kIdentify: return link::kIdentificationBytes;
    case link::command::kDownload: return link::kCalibrationBlockBytes;
    default: return 0;
  }
}

}  // namespace

void ReplyCatcher::Sent(uint32_t timeMs, std::span<const uint8_t> bytes) {
  commands_.Feed(timeMs, bytes, [this](uint8_t command) {
    // Any other command means the driver moved on: an answer still expected will not be read.
    Expect(AnswerLength(command) > 0 ? command : 0);
  });
}

void ReplyCatcher::Expect(uint8_t command) {
  // A non-answer command while nothing is expected leaves the word and generation untouched, so a
  // run of such commands costs nothing.
  if (command == 0 && (expected_.load(std::memory_order_relaxed) & 0xFF) == 0) return;
  ++generation_;
  expected_.store(((generation_ & 0xFFFFu) << 8) | command, std::memory_order_release);
}

std::optional<CaughtReply> ReplyCatcher::Received(std::span<const uint8_t> bytes) {
  const uint32_t expected = expected_.load(std::memory_order_acquire);
  if (expected != collecting_) {
    collecting_ = expected;
    caught_ = false;
    bytes_.clear();
  }
  const auto command = static_cast<uint8_t>(expected & 0xFF);
  const size_t length = AnswerLength(command);
  if (length == 0 || caught_) return std::nullopt;
  for (const uint8_t byte : bytes) {
    // Bytes beyond the answer's length in the same chunk are dropped; after the answer is caught,
    // later bytes are ignored until a new expectation arrives.
    if (bytes_.size() < length) bytes_.push_back(byte);
  }
  if (bytes_.size() < length) return std::nullopt;
  caught_ = true;
  return CaughtReply{command, bytes_};
}

}  // namespace wb::boardview
