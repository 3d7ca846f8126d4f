/*
 * Tests the simulated HID bus and the USB receiver plugged into it. The fixture plugs a keyboard
 * and then a receiver onto one virtual-time kernel; each test runs a host thread that finds the
 * receiver by vendor id, opens it and trades 9-byte reports whose byte 0 is zero, whose payload
 * starts at byte 1 and whose payload count sits in byte 7. RunHost drives the kernel to
 * completion, so kernel_.Now() reads virtual milliseconds, and checks placed after RunHost see the
 * state the host thread left behind.
 */
#include "sim/receiver/sim_hid_bus.h"

#include <gtest/gtest.h>

#include "sim/receiver/usb_framing.h"

namespace wb::sim {
namespace {

using platform::HidReadResult;
using platform::HidReport;
using Bytes = std::vector<uint8_t>;

HidReport Output(const Bytes& bytes) { return receiver::usb::OutputReport(bytes); }

// Copies report[7] bytes starting at byte 1; for the 'T' answer, with a count of 4, the result is
// 41 10 BE EF.
Bytes Payload(const HidReport& report) { return Bytes(report.begin() + 1, report.begin() + 1 + report[7]); }

// A machine with a USB receiver and a keyboard, and a host thread that opens
// the receiver the way the driver does.
class UsbBus : public ::testing::Test {
 protected:
  // The keyboard is plugged first, so the receiver is the second enumeration entry, as the first
  // test expects.
  UsbBus() : bus_(kernel_) {
    bus_.Plug(std::make_shared<OtherHidDevice>(0x046D, 0xC31C));
    receiver_ = std::make_shared<UsbReceiver>(kernel_);
    receiverId_ = bus_.Plug(receiver_);
  }

  void RunHost(std::function<void(platform::HidDevice&)> body) {
    kernel_.StartThread(kernel_.CreateProcess("host"), "main", [this, body] {
      std::unique_ptr<platform::HidDevice> device;
      for (const auto& entry : bus_.Enumerate()) {
        // If several entries match, the last one wins; if none does, device stays empty and the
        // assertion ends the host body.
        if (entry.attributes.vendorId == UsbReceiver::kVendorId) device = bus_.Open(entry.path);
      }
      ASSERT_TRUE(device);
      body(*device);
    });
    kernel_.RunToCompletion();
  }

  // Reads until `count` payload bytes came or a read times out.
  static Bytes ReadPayload(platform::HidDevice& device, size_t count) {
    Bytes bytes;
    HidReport report;
    // A timed-out or failed read ends the loop early, so the result can be shorter than count; it
    // can also run past count, because whole payloads are appended.
    while (bytes.size() < count && device.ReadReport(report, 100) == HidReadResult::kReport) {
      const Bytes payload = Payload(report);
      bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
    return bytes;
  }

  Kernel kernel_;
  SimHidBus bus_;
  std::shared_ptr<UsbReceiver> receiver_;
  SimHidBus::DeviceId receiverId_ = 0;
};

TEST_F(UsbBus, EnumeratesEveryPluggedDeviceInPlugOrder) {
  const auto entries = bus_.Enumerate();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].attributes.vendorId, 0x046D);
  EXPECT_EQ(entries[1].attributes.vendorId, 0x2246);
  EXPECT_EQ(entries[1].attributes.productId, 0x0001);
  EXPECT_NE(entries[0].path, entries[1].path);
  EXPECT_FALSE(bus_.Open("\\\\?\\hid#nothing"));
}

TEST_F(UsbBus, RepliesComeInReportsOfSixWithTheCountInByte7) {
  RunHost([&](platform::HidDevice& device) {
    device.WriteReport(Output({'T'}));
    HidReport report;
    ASSERT_EQ(device.ReadReport(report, 100), HidReadResult::kReport);
    EXPECT_EQ(report, (HidReport{0, 0x41, 0x10, 0xBE, 0xEF, 0, 0, 4, 0}));

    kernel_.Sleep(10);
    device.WriteReport(Output({'d'}));
    const VirtualTime asked = kernel_.Now();
    // 256 bytes at six per report make 42 full reports and one of four; ReadPayload stops as soon
    // as all 256 have come.
    const Bytes block = ReadPayload(device, 256);
    EXPECT_EQ(block.size(), 256u);
    EXPECT_EQ(block[255], 0xF4);
    // 43 reports, one per millisecond.
    EXPECT_EQ(kernel_.Now() - asked, 42u);
  });
}

TEST_F(UsbBus, CommandsSplitOverReportsAndKeepAlivesAreIgnored) {
  RunHost([&](platform::HidDevice& device) {
    device.WriteReport(Output({}));  // keep-alive
    device.WriteReport(Output({'v', 0x03, 0x05}));
    // The command's data is 0x03 0x05, then 84 reports of three 0x6F bytes (252), then two more
    // after the 15 ms pause: 256 bytes, so the receiver must join one command across many reports
    // and a gap.
    for (int i = 0; i < 84; ++i) device.WriteReport(Output({0x6F, 0x6F, 0x6F}));
    kernel_.Sleep(15);
    device.WriteReport(Output({0x6F, 0x6F}));  // the 256th byte
    EXPECT_EQ(ReadPayload(device, 1), Bytes{'3'});
  });
  const auto& commands = receiver_->Board().Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].command, 'v');
  EXPECT_EQ(commands[0].data.size(), 256u);
  // The empty report counts as a keep-alive, not as a command.
  EXPECT_EQ(receiver_->KeepAlives(), 1u);
}

TEST_F(UsbBus, SampleRecordsSplitOverTwoReports) {
  receiver::PenTimeline pen = receiver::PenScript().Press(512, 384).Hold(10'000).Build();
  receiver_->SetScript(pen);
  RunHost([&](platform::HidDevice& device) {
    device.WriteReport(Output({'r'}));
    HidReport first, second;
    ASSERT_EQ(device.ReadReport(first, 100), HidReadResult::kReport);
    ASSERT_EQ(device.ReadReport(second, 100), HidReadResult::kReport);
    // An 11-byte sample record beginning 0xFE goes out as 6 payload bytes and then 5.
    EXPECT_EQ(first[1], 0xFE);
    EXPECT_EQ(first[7], 6);
    EXPECT_EQ(second[7], 5);
    EXPECT_NE(second[4], 0) << "LightByte";
    // Bytes 2 to 5 of the first report hold the masked x and y words; x carries 32 steps per
    // camera unit and y carries 16, as the divisions below show.
    const link::SampleWords words = link::UnmaskSampleWords(first[2], first[3], first[4], first[5]);
    const receiver::CameraPoint expected = receiver_->Board().Camera().Project(512, 384);
    EXPECT_NEAR(words.x / 32.0, expected.u, 2.0) << "within the camera noise";
    EXPECT_NEAR(words.y / 16.0, expected.v, 2.0);
    device.WriteReport(Output({'p'}));
  });
}

TEST_F(UsbBus, NoLightMarkerIsAOneByteReport) {
  RunHost([&](platform::HidDevice& device) {
    device.WriteReport(Output({'r'}));
    HidReport report;
    ASSERT_EQ(device.ReadReport(report, 100), HidReadResult::kReport);
    EXPECT_EQ(report, (HidReport{0, 0xFF, 0, 0, 0, 0, 0, 1, 0}));
    // With no pen script the board sends only the no-light marker.
    EXPECT_EQ(kernel_.Now(), 10u) << "first sample one period after 'r' at 100 Hz";
    device.WriteReport(Output({'p'}));
  });
}

TEST_F(UsbBus, AQuietBoardTimesOutAndARemovedOneFails) {
  // The unplug lands at 250: the first two reads time out at 100 and 200, the third fails at 250
  // rather than waiting its full 100, and writes to the removed device fail.
  kernel_.Schedule(250, [&] { bus_.Unplug(receiverId_); });
  RunHost([&](platform::HidDevice& device) {
    HidReport report;
    EXPECT_EQ(device.ReadReport(report, 100), HidReadResult::kTimedOut);
    EXPECT_EQ(kernel_.Now(), 100u);
    EXPECT_EQ(device.ReadReport(report, 100), HidReadResult::kTimedOut);
    EXPECT_EQ(device.ReadReport(report, 100), HidReadResult::kFailed);
    EXPECT_EQ(kernel_.Now(), 250u);
    EXPECT_FALSE(device.WriteReport(Output({'r'})));
  });
  // Once the receiver is removed, only the keyboard enumerates.
  EXPECT_EQ(bus_.Enumerate().size(), 1u);
}

TEST(UsbReceiverScript, UnplugInTheScriptRemovesTheDevice) {
  Kernel kernel;
  SimHidBus bus(kernel);
  auto receiver = std::make_shared<UsbReceiver>(kernel);
  // Advancing to 1000 before plugging shows that the script's 500 ms wait counts from Plug, so
  // removal comes at 1500 and not at 500.
  kernel.RunUntil(1000);
  receiver->SetScript(receiver::PenScript().Wait(500).Unplug().Build());
  const auto id = bus.Plug(receiver);  // the script counts from here
  kernel.RunUntil(1499);
  EXPECT_TRUE(bus.IsPlugged(id));
  kernel.RunUntil(1500);
  EXPECT_FALSE(bus.IsPlugged(id));
}

TEST(UsbReceiverBuffer, AHostThatDoesNotReadKeepsTheNewest32Reports) {
  Kernel kernel;
  SimHidBus bus(kernel);
  auto receiver = std::make_shared<UsbReceiver>(kernel);
  bus.Plug(receiver);
  auto device = bus.Open(bus.Enumerate()[0].path);
  kernel.StartThread(kernel.CreateProcess("host"), "main", [&] {
    device->WriteReport(Output({'r'}));
    // A zero timeout reads only what is already queued; only the count of 32 is checked, not which
    // reports were kept.
    kernel.Sleep(1000);  // 100 no-light reports arrive meanwhile
    int count = 0;
    HidReport report;
    while (device->ReadReport(report, 0) == HidReadResult::kReport) ++count;
    EXPECT_EQ(count, 32);
    device->WriteReport(Output({'p'}));
  });
  kernel.RunUntil(2000);
}

}  // namespace
}  // namespace wb::sim
