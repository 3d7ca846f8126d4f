// The board's answers to 'T', 'e' and 'd' are caught from the link as the
// board reads the commands: data bytes of an upload or an outline frame are
// never commands, an answer the driver stopped waiting for is dropped.
#include "boardview/reply_catcher.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace wb::boardview {
namespace {

// One write from the driver to the board: the virtual time in milliseconds it was sent at and its
// bytes. Received steps carry the board's bytes with no time.
struct Sent {
  uint32_t atMs;
  std::vector<uint8_t> bytes;
};
using Received = std::vector<uint8_t>;
using Step = std::variant<Sent, Received>;

std::vector<uint8_t> Repeat(uint8_t byte, size_t count) { return std::vector<uint8_t>(count, byte); }
// Takes the first part by value and appends the second, so literals and temporaries can be
// chained; used to build an upload body and replies split across reads.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One scenario: the link traffic in the order it happened and every reply the catcher must hand
// back, in order. An empty list means nothing may be caught.
struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<CaughtReply> caught;
};

TEST(ReplyCatcher, CatchesTheAnswersTheBoardGaveAsTheDriverReadThem) {
  // 256 data bytes, 100 'T' then 156 'd', so the body of a 'v' upload is full of letters that
  // would start a reply if they were read as commands.
  const std::vector<uint8_t> block = Join(Repeat('T', 100), Repeat('d', 156));  // an upload full of letters
  // The expected catches show the reply sizes: 'T' takes 4 bytes, 'e' 64 and 'd' 256. Bytes past
  // that count, like the 0x99 in the first case, belong to no reply.
  const Case cases[] = {
      {"type reply in two pieces",
       {Sent{0, {'T'}}, Received{0x41, 0x10}, Received{0xBE, 0xEF, 0x99}},
       {{'T', {0x41, 0x10, 0xBE, 0xEF}}}},
      {"identification and block",
       {Sent{0, {'e'}}, Received(Repeat(7, 64)), Sent{10, {'d'}}, Received(Repeat(0x6F, 200)), Received(Repeat(1, 56))},
       {{'e', Repeat(7, 64)}, {'d', Join(Repeat(0x6F, 200), Repeat(1, 56))}}},
      {"letters inside an upload are data", {Sent{0, Join({'v'}, block)}, Received{'3', 1, 2, 3}}, {}},
      {"after the upload a letter is a command again",
       {Sent{0, Join({'v'}, block)}, Sent{5, {'T'}}, Received{1, 2, 3, 4}},
       {{'T', {1, 2, 3, 4}}}},
      {"a sensitivity argument is data, a letter after '8' is not",
       {Sent{0, {'8', 'T'}}, Received{9, 9, 9, 9}, Sent{1, {'8', 0x01, 'd'}}, Received(Repeat(2, 256))},
       {{'T', {9, 9, 9, 9}}, {'d', Repeat(2, 256)}}},
      {"an outline frame given up ends after the board's time-out",
       {Sent{0, {'g'}}, Sent{100, {'d'}}, Received(Repeat(3, 256)), Sent{1700, {'d'}}, Received(Repeat(4, 256))},
       {{'d', Repeat(4, 256)}}},
      {"the driver moved on before the answer came",
       {Sent{0, {'T'}}, Received{1, 2}, Sent{5, {'p'}}, Received{3, 4}},
       {}},
      {"a repeated question starts over",
       {Sent{0, {'T'}}, Received{1, 2}, Sent{5, {'T'}}, Received{5, 6, 7, 8}},
       {{'T', {5, 6, 7, 8}}}},
      {"bytes nobody asked for", {Received{0xFE, 1, 2, 3, 4, 5}, Sent{0, {'r'}}, Received(Repeat(0xFF, 300))}, {}},
  };
  for (const Case& c : cases) {
    // A fresh catcher for each case, so a half-caught reply or an open upload from one case cannot
    // leak into the next.
    ReplyCatcher catcher(640);
    std::vector<CaughtReply> caught;
    for (const Step& step : c.steps) {
      // A Sent step tells the catcher what the board is now reading. A Received step yields a
      // reply only when it completes one.
      if (const Sent* sent = std::get_if<Sent>(&step)) {
        catcher.Sent(sent->atMs, sent->bytes);
      } else if (auto reply = catcher.Received(std::get<Received>(step))) {
        caught.push_back(*reply);
      }
    }
    // The whole list is compared, so an extra, a missing or a reordered catch all fail, and the
    // case name marks which scenario.
    EXPECT_EQ(caught, c.caught) << c.name;
  }
}

}  // namespace
}  // namespace wb::boardview
