// hidraw enumeration on a fake sysfs and device tree, and reads on pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/linux/linux_hid_bus.h"
#include "platform/linux/linux_usb_devices.h"
#include "tests/linux/temp_folder.h"

namespace wb::platform::linuxos {
namespace {

namespace fs = std::filesystem;
using tests::TempFolder;

// A hidraw node as sysfs shows it: class/hidraw/NAME/device links into the
// devices tree, below the USB device (with its bcdDevice) and interface.
void AddHidraw(const TempFolder& tree, const std::string& name, const std::string& hidId, const std::string& bcd,
               bool withNode = true) {
  // Builds the sysfs layout: the USB device folder, its interface and the HID device below it,
  // with the class entry's device link pointing at the HID folder.
  const std::string usbDevice = "sys/devices/pci0000:00/usb1/1-" + name;
  const std::string hidDevice = usbDevice + "/1-" + name + ":1.0/0003:" + name;
  // Left out for an empty bcd, so that entry reports version 0.
  if (!bcd.empty()) tree.Write(usbDevice + "/bcdDevice", bcd + "\n");
  tree.Write(hidDevice + "/uevent", "DRIVER=hid-generic\nHID_ID=" + hidId + "\nHID_NAME=Receiver\n");
  fs::create_directories(tree / ("sys/class/hidraw/" + name));
  fs::create_directory_symlink(tree / hidDevice, tree / ("sys/class/hidraw/" + name + "/device"));
  // Without a dev node the device cannot be opened and enumeration leaves it out.
  if (withNode) tree.Write("dev/" + name, "");
}

TEST(HidrawBus, ListsOpenableNodesByNumberWithIdsFromSysfs) {
  TempFolder tree;
  AddHidraw(tree, "hidraw10", "0003:000010C4:00000001", "0200");
  AddHidraw(tree, "hidraw2", "0003:00002246:00000001", "0100");
  AddHidraw(tree, "hidraw3", "0005:0000046D:0000B01A", "");                          // Bluetooth: no USB version
  AddHidraw(tree, "hidraw4", "0003:00002246:00000001", "0100", /*withNode=*/false);  // cannot be opened
  AddHidraw(tree, "hidraw5", "garbage", "0100");                                     // no ids to read
  // The bus takes the sys and dev roots as given, so the test tree stands in for the real ones.
  HidrawBus bus({tree / "sys", tree / "dev"});

  const std::vector<HidDeviceEntry> entries = bus.Enumerate();
  // Three of five survive: hidraw4 has no node and hidraw5 no HID_ID to parse.
  ASSERT_EQ(entries.size(), 3u);
  // Order is by node number, 2, 3, 10, not by name, where hidraw10 would sort first.
  EXPECT_EQ(entries[0].path, tree / "dev/hidraw2");
  // HID_ID fields are read as hex, so 00002246 gives 0x2246; bcdDevice 0100 likewise gives version
  // 0x0100.
  EXPECT_EQ(entries[0].attributes.vendorId, 0x2246);
  EXPECT_EQ(entries[0].attributes.productId, 0x0001);
  EXPECT_EQ(entries[0].attributes.versionNumber, 0x0100);
  EXPECT_EQ(entries[1].path, tree / "dev/hidraw3");
  EXPECT_EQ(entries[1].attributes.vendorId, 0x046D);
  EXPECT_EQ(entries[1].attributes.versionNumber, 0);
  EXPECT_EQ(entries[2].path, tree / "dev/hidraw10");
  EXPECT_EQ(entries[2].attributes.vendorId, 0x10C4);
  EXPECT_EQ(entries[2].attributes.versionNumber, 0x0200);

  ASSERT_NE(bus.Open(entries[0].path), nullptr);
  EXPECT_EQ(bus.Open(entries[0].path)->Attributes().vendorId, 0x2246);
  // Open on a missing node gives nullptr rather than a device.
  EXPECT_EQ(bus.Open(tree / "dev/hidraw4"), nullptr);
}

TEST(HidrawBus, NoClassFolderMeansNoDevices) {
  TempFolder tree;
  // A missing class folder counts as no devices, not as an error.
  EXPECT_TRUE(HidrawBus({tree / "sys", tree / "dev"}).Enumerate().empty());
}

TEST(HidrawBus, UeventIdsTakeOnlyTheWholeForm) {
  // HID_ID needs all three fields with eight hex digits each, and vendor and product must fit 16
  // bits.
  EXPECT_EQ(HidIdFromUevent("HID_ID=0003:00002246:00000001\n")->productId, 1);
  EXPECT_FALSE(HidIdFromUevent("HID_ID=0003:2246\n"));
  EXPECT_FALSE(HidIdFromUevent("HID_ID=0003:00012246:00000001\n"));  // wider than 16 bits
  EXPECT_FALSE(HidIdFromUevent("HID_NAME=x\n"));
}

// Reads on one end of a pipe stand in for the node.
class HidrawRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device reads the end ends_[0] and the test writes to ends_[1].
    ASSERT_EQ(::pipe2(ends_, O_CLOEXEC), 0);
    device_ = std::make_unique<HidrawDevice>(ends_[0], HidAttributes{});
  }
  void TearDown() override {
    // Only the write end is closed here; -1 marks that a test already closed it.
    if (ends_[1] >= 0) ::close(ends_[1]);
  }
  void Feed(std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> data(bytes);
    ASSERT_EQ(::write(ends_[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  }
  int ends_[2] = {-1, -1};
  std::unique_ptr<HidrawDevice> device_;
};

TEST_F(HidrawRead, EightBytesWithoutReportNumberBecomeReportZero) {
  Feed({1, 2, 3, 4, 5, 6, 7, 8});
  HidReport report{};
  ASSERT_EQ(device_->ReadReport(report, 100), HidReadResult::kReport);
  // An 8-byte read is moved up one place with report number 0 put in front, filling the 9-byte
  // report.
  EXPECT_EQ(report, (HidReport{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(HidrawRead, NineBytesAreTakenWhole) {
  Feed({2, 1, 2, 3, 4, 5, 6, 7, 8});
  HidReport report{};
  ASSERT_EQ(device_->ReadReport(report, 100), HidReadResult::kReport);
  // A 9-byte read already carries its report number in byte 0 and is kept as it is.
  EXPECT_EQ(report[0], 2);
}

TEST_F(HidrawRead, OtherSizesAreShortSilenceTimesOutAndAClosedNodeFails) {
  HidReport report{};
  // No data within 20 gives kTimedOut; a 3-byte read is neither 8 nor 9 bytes and gives kShort.
  EXPECT_EQ(device_->ReadReport(report, 20), HidReadResult::kTimedOut);
  Feed({1, 2, 3});
  EXPECT_EQ(device_->ReadReport(report, 100), HidReadResult::kShort);
  ::close(ends_[1]);
  ends_[1] = -1;
  // With the write end closed the read sees end of file and reports kFailed.
  EXPECT_EQ(device_->ReadReport(report, 100), HidReadResult::kFailed);
}

TEST(HidCapabilities, ReportLengthsCountTheReportNumberByte) {
  // Vendor page 0xFF00, usage 1: 8 bytes in, 8 bytes out, no feature.
  const uint8_t descriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                                0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0x95, 0x08, 0x09, 0x01, 0x91, 0x02, 0xC0};
  const HidCapabilities caps = CapabilitiesFromDescriptor(descriptor);
  EXPECT_EQ(caps.usagePage, 0xFF00);
  EXPECT_EQ(caps.usage, 0x0001);
  // Eight data bytes plus the report number byte give 9 for both input and output.
  EXPECT_EQ(caps.inputReportLength, 9);
  EXPECT_EQ(caps.outputReportLength, 9);
  EXPECT_EQ(caps.featureReportLength, 0);
  // A descriptor cut inside an item stops there without reading past it.
  EXPECT_EQ(CapabilitiesFromDescriptor(std::span<const uint8_t>(descriptor, 2)).usage, 0);
}

TEST(SysfsUsbDevices, DevicesAreNamedAsWindowsNamesTheirInstances) {
  TempFolder tree;
  const auto device = [&](const std::string& name, const std::string& vendor, const std::string& product,
                          const std::string& serial) {
    tree.Write("sys/bus/usb/devices/" + name + "/idVendor", vendor + "\n");
    tree.Write("sys/bus/usb/devices/" + name + "/idProduct", product + "\n");
    if (!serial.empty()) tree.Write("sys/bus/usb/devices/" + name + "/serial", serial + "\n");
  };
  device("1-2", "10c4", "ea60", "0001");
  device("1-1", "2246", "0001", "");
  device("1-1:1.0", "2246", "0001", "");  // an interface, not a device
  device("1-3", "zz", "0001", "");        // details that cannot be read
  device("1-4", "04b8", "0316", "has space");
  const std::optional<std::vector<std::string>> ids = SysfsUsbDevices(tree / "sys").PresentInstanceIds();
  ASSERT_TRUE(ids);
  // Each id is USB, then VID and PID in upper-case hex, then the serial when there is one without
  // spaces, else the sysfs name; the interface 1-1:1.0 and 1-3 with unreadable hex are left out,
  // and the rest come in name order.
  EXPECT_EQ(*ids, (std::vector<std::string>{"USB\\VID_2246&PID_0001\\1-1", "USB\\VID_10C4&PID_EA60\\0001",
                                            "USB\\VID_04B8&PID_0316\\1-4"}));
  // A missing tree gives no list at all, which differs from an empty one.
  EXPECT_FALSE(SysfsUsbDevices(tree / "nothing").PresentInstanceIds());
}

}  // namespace
}  // namespace wb::platform::linuxos
