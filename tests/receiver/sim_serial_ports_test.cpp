/*
 * Tests the simulated serial ports: port-name parsing, exclusive opens, the read time-out rules,
 * injected call failures, and the serial receiver's replies and sample stream. The fixture
 * attaches a receiver on COM12 and a silent port on COM3 to one virtual-time kernel; host bodies
 * run on a kernel thread until completion, so elapsed times are virtual milliseconds. Two time-out
 * sets drive the reads: kProbe returns what is buffered, and kWorking waits on totals and
 * intervals.
 */
#include "sim/receiver/sim_serial_ports.h"

#include <gtest/gtest.h>

#include "sim/receiver/serial_framing.h"
#include "sim/receiver/serial_port_rules.h"

namespace wb::sim {
namespace {

using platform::SerialTimeouts;
using Bytes = std::vector<uint8_t>;

// With the first two values at the maximum and a constant of 25, a read returns buffered bytes at
// once, or waits up to 25 ms for a first byte when none is buffered.
constexpr uint32_t kMax = SerialTimeouts::kMaxDword;
const SerialTimeouts kProbe{kMax, kMax, 25, 1, 1};
// A read ends 200 ms after the last byte, or after 200 + 5 per requested byte when nothing comes;
// for 4 bytes that is 220 ms.
const SerialTimeouts kWorking{200, 5, 200, 0, 0};

class SerialPorts : public ::testing::Test {
 protected:
  SerialPorts() : ports_(kernel_) {
    receiver_ = std::make_shared<SerialReceiver>(kernel_);
    ports_.Attach(12, receiver_);
    ports_.AddSilentPort(3);
  }

  void RunHost(std::function<void()> body) {
    kernel_.StartThread(kernel_.CreateProcess("host"), "main", body);
    kernel_.RunToCompletion();
  }

  static int WriteText(platform::SerialPort& port, const std::string& text) {
    return port.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  Kernel kernel_;
  SimSerialPorts ports_;
  std::shared_ptr<SerialReceiver> receiver_;
};

TEST_F(SerialPorts, PortNamesAreCom1ToCom29InAnyCase) {
  EXPECT_EQ(SerialPortNumber("//./com12"), 12);
  EXPECT_EQ(SerialPortNumber("//./COM12"), 12);
  EXPECT_EQ(SerialPortNumber("\\\\.\\Com3"), 3);
  // Rejected, in order: a number above 29, zero, no digits, trailing letters, no device prefix,
  // and a leading zero.
  for (const char* bad : {"//./com30", "//./com0", "//./com", "//./com1x", "COM1", "//./com012"}) {
    EXPECT_FALSE(SerialPortNumber(bad)) << bad;
  }
  EXPECT_FALSE(ports_.Open("//./com1")) << "nothing on COM1";
  auto port = ports_.Open("//./com12");
  EXPECT_TRUE(port);
  // A second open of the same port fails, whatever the case of its name, until the first handle is
  // released.
  EXPECT_FALSE(ports_.Open("//./COM12")) << "no sharing";
  port.reset();
  EXPECT_TRUE(ports_.Open("//./com12"));
  EXPECT_TRUE(ports_.Open("//./com3")) << "present but silent";
}

// The probe: 'r' brings a stream, "pp" silence; the read time-outs decide how
// long each read waits.
TEST_F(SerialPorts, ProbeSeesStreamingAfterRunAndSilenceAfterHold) {
  RunHost([&] {
    auto port = ports_.Open("//./com12");
    ASSERT_TRUE(port->SetTimeouts(kProbe));
    uint8_t buffer[1000];
    // Nothing has been asked for yet, so the read returns 0 after waiting the 25 ms constant.
    EXPECT_EQ(port->Read(buffer, 1000), 0);
    EXPECT_EQ(kernel_.Now(), 25u) << "waits the constant for a first byte";

    WriteText(*port, "r");
    kernel_.Sleep(500);
    const int streamed = port->Read(buffer, 20);
    EXPECT_EQ(streamed, 20) << "buffered bytes come at once";
    EXPECT_EQ(kernel_.Now(), 525u);

    WriteText(*port, "pp");
    kernel_.Sleep(500);
    // The first read drains whatever was streamed before "pp" took effect; only the read after it
    // must come back empty.
    port->Read(buffer, 1000);
    EXPECT_EQ(port->Read(buffer, 1), 0);
  });
}

TEST_F(SerialPorts, WorkingTimeoutsEndAReadOnTotalOrIntervalOrCount) {
  RunHost([&] {
    auto port = ports_.Open("//./com12");
    ASSERT_TRUE(port->SetTimeouts(kWorking));
    uint8_t buffer[300];

    // A silent board: 200 + 5 * 4 ms.
    VirtualTime start = kernel_.Now();
    EXPECT_EQ(port->Read(buffer, 4), 0);
    EXPECT_EQ(kernel_.Now() - start, 220u);

    // 'T': four bytes, at once.
    WriteText(*port, "T");
    start = kernel_.Now();
    EXPECT_EQ(port->Read(buffer, 4), 4);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x41, 0x10, 0xBE, 0xEF}));
    EXPECT_EQ(kernel_.Now(), start);

    // Asking 300 bytes of a 256-byte answer: 200 ms after the last byte.
    WriteText(*port, "d");
    start = kernel_.Now();
    EXPECT_EQ(port->Read(buffer, 300), 256);
    // The 256 bytes come without a long gap, so the read ends on the 200 ms interval after the
    // last byte, not on the total.
    EXPECT_EQ(kernel_.Now() - start, 200u);
  });
}

TEST_F(SerialPorts, DataFramesFollowTheSampleClock) {
  // The pen is pressed at 105 ms; frames come every 10 ms from the 'r', with frame k at 10(k+1)
  // ms, so frame 9 (100 ms) is dark and frame 10 (110 ms) is lit.
  receiver_->SetScript(receiver::PenScript().Wait(105).Press(400, 300).Hold(1000).Build());
  RunHost([&] {
    auto port = ports_.Open("//./com12");
    ASSERT_TRUE(port->SetTimeouts(kWorking));
    WriteText(*port, "rr");
    receiver::serial::FrameReader reader;
    std::vector<receiver::serial::Frame> frames;
    while (frames.size() < 12) {
      uint8_t byte;
      ASSERT_EQ(port->Read(&byte, 1), 1);
      // Reading one byte at a time makes Now() at the twelfth frame the time its last byte
      // arrived.
      for (const auto& f : reader.Feed(&byte, 1)) frames.push_back(f);
    }
    EXPECT_EQ(kernel_.Now(), 120u);
    EXPECT_FALSE(frames[9].light);  // at 100 ms
    EXPECT_TRUE(frames[10].light);  // at 110 ms
    EXPECT_NE(frames[10].lightByte, 0);
    WriteText(*port, "p");
  });
}

TEST_F(SerialPorts, ProbeStepsCanBeMadeToFail) {
  // Only the named call fails on port 12: the open and ReadState still succeed.
  ports_.FailCall(12, SerialCall::kSetTimeouts);
  auto port = ports_.Open("//./com12");
  ASSERT_TRUE(port);
  EXPECT_TRUE(port->ReadState());
  EXPECT_FALSE(port->SetTimeouts(kProbe));
}

TEST_F(SerialPorts, APulledCableLeavesASilentPort) {
  // At 300 ms the script pulls the cable: bytes stop, but the port stays open and accepts writes
  // that nothing answers.
  receiver_->SetScript(receiver::PenScript().Wait(300).Unplug().Build());
  RunHost([&] {
    auto port = ports_.Open("//./com12");
    ASSERT_TRUE(port->SetTimeouts(kWorking));
    WriteText(*port, "r");
    uint8_t buffer[64];
    EXPECT_EQ(port->Read(buffer, 20), 20);
    kernel_.Sleep(400);
    port->Read(buffer, 64);  // whatever came before the pull
    EXPECT_EQ(port->Read(buffer, 1), 0);
    EXPECT_EQ(WriteText(*port, "T"), 1) << "the port itself is still there";
    EXPECT_EQ(port->Read(buffer, 4), 0);
  });
}

}  // namespace
}  // namespace wb::sim
