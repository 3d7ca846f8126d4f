/*
 * Tests the loopback line protocol from both ends. Every reply and request is formatted as one
 * newline-ended text line and must parse back to the same variant. Malformed lines are refused,
 * and the port number is taken from a text variable with a fallback. LineReader rebuilds lines
 * from arbitrary chunks and caps their length.
 */
#include "platform/loopback/loopback_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace wb::platform::loopback {
namespace {

TEST(LoopbackWire, RepliesReadBackAsWritten) {
  const Reply replies[] = {
      UsbDeviceLine{"USB\\VID_2246&PID_0001\\7&2C1F0A&0&1"},
      HidDeviceLine{"\\\\?\\hid#vid_2246&pid_0001#1", 0x2246, 0x0001, 0x0100},
      HidDeviceLine{"board-2", 0xABCD, 0x00EF, 0xFFFF},
      EndOfList{},
      DeviceArrival{},
      DeviceRemoval{},
      OpenAccepted{},
      OpenRefused{},
  };
  // Each reply is formatted, stripped of its newline, parsed, and must come back as the same
  // variant and the same text.
  for (const Reply& reply : replies) {
    std::string line = FormatReply(reply);
    ASSERT_TRUE(line.ends_with('\n'));
    line.pop_back();
    const std::optional<Reply> parsed = ParseReply(line);
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(parsed->index(), reply.index()) << line;
    EXPECT_EQ(FormatReply(*parsed), FormatReply(reply));
  }
  // The three numbers print as four uppercase hex digits, zero-padded: 0x1 becomes 0001 and 0xA0
  // becomes 00A0.
  EXPECT_EQ(FormatReply(HidDeviceLine{"p", 0x2246, 0x1, 0xA0}), "HID p 2246 0001 00A0\n");
}

TEST(LoopbackWire, RequestsReadBackAsWritten) {
  for (const Request& request : {Request{ListRequest{}}, Request{WatchRequest{}}, Request{OpenRequest{"usb-1"}}}) {
    std::string line = FormatRequest(request);
    line.pop_back();
    const std::optional<Request> parsed = ParseRequest(line);
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(FormatRequest(*parsed), FormatRequest(request));
  }
  // A trailing carriage return is taken as part of the line end.
  EXPECT_TRUE(ParseRequest("LIST\r")) << "a Windows line end is a line end";
}

TEST(LoopbackWire, LinesOfNoKnownFormAreRefused) {
  // Refused: missing or extra fields, a hex field that is not exactly four hex digits or that has
  // a sign, an empty path, lowercase keywords, and arguments after words that take none.
  const char* replies[] = {
      "",
      "USB",
      "USB ",
      "USB a b",
      "HID p 2246 0001",
      "HID p 2246 0001 0100 extra",
      "HID p 22460 0001 0100",
      "HID p 2246 001 0100",
      "HID p 2G46 0001 0100",
      "HID  2246 0001 0100",
      "end",
      "OK ",
      "ARRIVAL now",
      "HID p -246 0001 0100",
  };
  for (const char* line : replies) EXPECT_FALSE(ParseReply(line)) << '"' << line << '"';
  for (const char* line : {"", "list", "OPEN", "OPEN ", "OPEN a b", "WATCH me"}) {
    EXPECT_FALSE(ParseRequest(line)) << '"' << line << '"';
  }
}

TEST(LoopbackWire, PortComesFromTheVariableWhenItIsOne) {
  EXPECT_EQ(PortFromVariable(nullptr), kDefaultPort);
  EXPECT_EQ(PortFromVariable(""), kDefaultPort);
  EXPECT_EQ(PortFromVariable("50123"), 50123);
  // Zero, values above 65535, non-digits, a sign, a leading space and overflow all fall back to
  // the default.
  for (const char* bad : {"0", "65536", "12ab", "-5", " 80", "99999999999"}) {
    EXPECT_EQ(PortFromVariable(bad), kDefaultPort) << bad;
  }
}

TEST(LoopbackWire, LineReaderJoinsPiecesAndDropsOverlongLines) {
  LineReader reader;
  EXPECT_TRUE(reader.Feed("US").empty());
  // The "US" held from the last call joins "B x" to make one line; the "EN" after the newline
  // waits for more.
  EXPECT_EQ(reader.Feed("B x\nEN"), (std::vector<std::string>{"USB x"}));
  // Two newlines in a row yield an empty line as "".
  EXPECT_EQ(reader.Feed("D\n\n"), (std::vector<std::string>{"END", ""}));

  // A peer that never ends its line: dropped whole, the next line still comes.
  EXPECT_TRUE(reader.Feed(std::string(kMaxLineBytes + 10, 'x')).empty());
  // The run of "y" still belongs to the line being dropped, so it is discarded too; only after its
  // newline does "OK" come out.
  EXPECT_TRUE(reader.Feed(std::string(kMaxLineBytes, 'y')).empty());
  EXPECT_EQ(reader.Feed("\nOK\n"), (std::vector<std::string>{"OK"}));
}

}  // namespace
}  // namespace wb::platform::loopback
