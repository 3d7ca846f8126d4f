// The uinput pointer's event stream, written to a pipe and decoded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <vector>

#include "platform/linux/linux_pointer.h"

namespace wb::platform::linuxos {
namespace {

// One input_event reduced to type, code and value; the time stamp is dropped so that whole
// expected frames can be compared with the defaulted equality.
struct Decoded {
  uint16_t type;
  uint16_t code;
  int32_t value;
  bool operator==(const Decoded&) const = default;
};

// Lets gtest print a mismatching record as {type,code,value} instead of raw bytes.
void PrintTo(const Decoded& event, std::ostream* out) {
  *out << "{" << event.type << "," << event.code << "," << event.value << "}";
}

// Feeds one MouseEvent call into a pipe and reads back every whole input_event it wrote, in order;
// the write end is closed first, so the read loop ends at end of file.
std::vector<Decoded> EventsOf(uint32_t flags, int32_t dx, int32_t dy) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_NONBLOCK), 0);
  EXPECT_TRUE(InputEventWriter(ends[1]).MouseEvent(flags, dx, dy));
  ::close(ends[1]);
  std::vector<Decoded> events;
  input_event event{};
  // A short read, an empty pipe or end of file all stop the loop, so only full-size records are
  // kept.
  while (::read(ends[0], &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
    events.push_back({event.type, event.code, event.value});
  }
  ::close(ends[0]);
  return events;
}

struct PointerCase {
  const char* name;
  uint32_t flags;
  int32_t dx;
  int32_t dy;
  std::vector<Decoded> expected;
};

// Every frame ends with exactly one SYN_REPORT; the cases show 70000 clamped to 65535 and -5 to 0,
// button flags ignoring dx and dy, and a move without kMouseAbsolute producing only the sync
// record.
TEST(UinputPointer, EachMouseEventBecomesOneFrameOfRecords) {
  const Decoded sync{EV_SYN, SYN_REPORT, 0};
  const std::vector<PointerCase> cases = {
      {"absolute move",
       kMouseMove | kMouseAbsolute,
       32768,
       21845,
       {{EV_ABS, ABS_X, 32768}, {EV_ABS, ABS_Y, 21845}, sync}},
      {"move past the range is clamped",
       kMouseMove | kMouseAbsolute,
       70000,
       -5,
       {{EV_ABS, ABS_X, 65535}, {EV_ABS, ABS_Y, 0}, sync}},
      {"left down ignores its coordinates", kMouseLeftDown, 1, 1, {{EV_KEY, BTN_LEFT, 1}, sync}},
      {"left up", kMouseLeftUp, 1, 1, {{EV_KEY, BTN_LEFT, 0}, sync}},
      {"right click", kMouseRightDown | kMouseRightUp, 1, 1, {{EV_KEY, BTN_RIGHT, 1}, {EV_KEY, BTN_RIGHT, 0}, sync}},
      {"move then press in one call",
       kMouseMove | kMouseAbsolute | kMouseLeftDown,
       100,
       200,
       {{EV_ABS, ABS_X, 100}, {EV_ABS, ABS_Y, 200}, {EV_KEY, BTN_LEFT, 1}, sync}},
      {"a relative move is not made", kMouseMove, 5, 5, {sync}},
  };
  for (const PointerCase& c : cases) {
    EXPECT_EQ(EventsOf(c.flags, c.dx, c.dy), c.expected) << c.name;
  }
}

// With the read end closed, the write fails with EPIPE; SIGPIPE is ignored so the test process
// survives, and MouseEvent must then return false.
TEST(UinputPointer, AWriteThatFailsIsReported) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  ::signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(InputEventWriter(ends[1]).MouseEvent(kMouseLeftDown, 0, 0));
  ::close(ends[1]);
}

}  // namespace
}  // namespace wb::platform::linuxos
