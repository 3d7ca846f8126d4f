/*
 * Enumerates the hidraw nodes under configurable sysfs and device roots and opens them as
 * HidrawDevice objects. Vendor and product are read with an ioctl (or, if that fails, from the
 * sysfs uevent), and the version is read from sysfs. Capabilities parses the report descriptor
 * fetched by ioctl into a usage and report lengths that count the report-number byte. Reads wait
 * with poll and turn an 8-byte hidraw read into the 9-byte report with number 0. Writes pass the
 * report, number byte included, to write(2).
 */
#include "platform/linux/linux_hid_bus.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace wb::platform::linuxos {
namespace {

namespace fs = std::filesystem;

// If the file is missing or unreadable, nothing is copied and the result is an empty string.
std::string ReadSmallFile(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// hidraw0, hidraw1, ... hidraw10: by number, not by name.
std::vector<int> HidrawNumbers(const fs::path& classDirectory) {
  std::vector<int> numbers;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(classDirectory, error)) {
    const std::string name = entry.path().filename().string();
    // Only names made of "hidraw" plus one to six characters are kept, and the next line requires
    // them all to be digits, so atoi stays in range. Sorting by number puts hidraw10 after
    // hidraw9.
    if (name.rfind("hidraw", 0) != 0 || name.size() == 6 || name.size() > 12) continue;
    if (!std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    numbers.push_back(std::atoi(name.c_str() + 6));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// bcdDevice of the nearest USB device above the hidraw node in sysfs; 0 when
// there is none (a Bluetooth or virtual device).
uint16_t VersionFromSysfs(const fs::path& hidrawDirectory) {
  std::error_code error;
  // canonical resolves the device symlink to the real device directory, and the walk goes upward
  // from there.
  fs::path at = fs::canonical(hidrawDirectory / "device", error);
  if (error) return 0;
  // The walk climbs at most eight levels and stops at the filesystem root; the first bcdDevice
  // file found wins.
  for (int depth = 0; depth < 8 && at.has_relative_path(); ++depth, at = at.parent_path()) {
    const std::string text = ReadSmallFile(at / "bcdDevice");
    // bcdDevice holds hexadecimal text; for example, "0100" gives 0x0100.
    if (!text.empty()) return static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
  }
  return 0;
}

std::optional<HidAttributes> IdsFromNode(int fd) {
  hidraw_devinfo info{};
  if (::ioctl(fd, HIDIOCGRAWINFO, &info) != 0) return std::nullopt;
  return HidAttributes{static_cast<uint16_t>(info.vendor), static_cast<uint16_t>(info.product), 0};
}

std::optional<HidAttributes> ReadAttributes(int fd, const fs::path& hidrawDirectory) {
  std::optional<HidAttributes> attributes = IdsFromNode(fd);
  // If the ioctl fails, the ids are taken from the uevent file instead.
  if (!attributes) attributes = HidIdFromUevent(ReadSmallFile(hidrawDirectory / "device" / "uevent"));
  // The version is read from sysfs whichever way the ids were found.
  if (attributes) attributes->versionNumber = VersionFromSysfs(hidrawDirectory);
  return attributes;
}

// O_CLOEXEC keeps the descriptor from being inherited by programs the process executes.
int OpenNode(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }

}  // namespace

std::optional<HidAttributes> HidIdFromUevent(std::string_view uevent) {
  constexpr std::string_view kKey = "HID_ID=";
  size_t at = 0;
  // The text is scanned line by line. Only the first line starting with HID_ID= counts; if it is
  // malformed, the result is nullopt and no later line is tried.
  while (at < uevent.size()) {
    size_t end = uevent.find('\n', at);
    if (end == std::string_view::npos) end = uevent.size();
    const std::string line(uevent.substr(at, end - at));
    at = end + 1;
    if (line.rfind(kKey, 0) != 0) continue;
    unsigned bus = 0;
    unsigned long vendor = 0;
    unsigned long product = 0;
    // For example, "HID_ID=0003:00002246:00000001" gives bus 3, vendor 0x2246 and product 0x0001.
    if (std::sscanf(line.c_str() + kKey.size(), "%x:%lx:%lx", &bus, &vendor, &product) != 3) return std::nullopt;
    // Ids wider than 16 bits are rejected rather than truncated.
    if (vendor > 0xFFFF || product > 0xFFFF) return std::nullopt;
    return HidAttributes{static_cast<uint16_t>(vendor), static_cast<uint16_t>(product), 0};
  }
  return std::nullopt;
}

HidCapabilities CapabilitiesFromDescriptor(std::span<const uint8_t> descriptor) {
  HidCapabilities caps;
  uint32_t usagePage = 0;
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint32_t bits[3] = {};  // input, output, feature
  bool topUsageSeen = false;
  size_t at = 0;
  while (at < descriptor.size()) {
    const uint8_t prefix = descriptor[at];
    // A long item's second byte is its data size, so the whole item takes three bytes plus that
    // size.
    if (prefix == 0xFE) {  // long item: skipped whole
      if (at + 2 >= descriptor.size()) break;
      at += 3 + descriptor[at + 1];
      continue;
    }
    // The two low bits of the prefix code the data size: 0, 1 and 2 mean that many bytes, and 3
    // means four bytes.
    const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    // A truncated item ends parsing, and whatever was counted so far is kept.
    if (at + 1 + size > descriptor.size()) break;
    uint32_t value = 0;
    // Item data is little-endian.
    for (size_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(descriptor[at + 1 + i]) << (8 * i);
    at += 1 + size;
    // Masking the size bits leaves the item's type and tag.
    switch (prefix & 0xFC) {
      case 0x04: usagePage = value; break;                    // Usage Page (global)
      case 0x74: reportSize = value; break;                   // Report Size
      case 0x94: reportCount = value; break;                  // Report Count
      // Each main item adds reportSize times reportCount bits, using the latest global values; for
      // example, size 8 and count 8 add 64 bits.
      case 0x80: bits[0] += reportSize * reportCount; break;  // Input
      case 0x90: bits[1] += reportSize * reportCount; break;  // Output
      case 0xB0: bits[2] += reportSize * reportCount; break;  // Feature
      case 0x08:                                              // Usage (local): the first one names the device
        if (!topUsageSeen) {
          topUsageSeen = true;
          caps.usage = static_cast<uint16_t>(value & 0xFFFF);
          // A four-byte Usage carries its own usage page in its upper 16 bits; otherwise the
          // current Usage Page applies.
          caps.usagePage = static_cast<uint16_t>(size == 4 ? value >> 16 : usagePage);
        }
        break;
      default: break;
    }
  }
  // Windows counts the report-number byte in every length, 0 or not.
  const auto length = [&](uint32_t total) { return static_cast<uint16_t>(total == 0 ? 0 : (total + 7) / 8 + 1); };
  caps.inputReportLength = length(bits[0]);
  caps.outputReportLength = length(bits[1]);
  caps.featureReportLength = length(bits[2]);
  return caps;
}

std::vector<HidDeviceEntry> HidrawBus::Enumerate() {
  const fs::path classDirectory = fs::path(roots_.sysfs) / "class" / "hidraw";
  std::vector<HidDeviceEntry> entries;
  for (const int number : HidrawNumbers(classDirectory)) {
    const std::string name = "hidraw" + std::to_string(number);
    const std::string node = roots_.devices + "/" + name;
    // As on Windows, a device that cannot be opened for reading and writing is not listed.
    const int fd = OpenNode(node);
    if (fd < 0) continue;
    const std::optional<HidAttributes> attributes = ReadAttributes(fd, classDirectory / name);
    ::close(fd);
    // Nodes whose ids cannot be read are not listed.
    if (attributes) entries.push_back({node, *attributes});
  }
  return entries;
}

std::unique_ptr<HidDevice> HidrawBus::Open(const std::string& path) {
  const int fd = OpenNode(path);
  if (fd < 0) return nullptr;
  // The last path component (for example "hidraw3" from "/dev/hidraw3") names the sysfs directory;
  // a path without a slash is used whole.
  const std::string name = path.substr(path.rfind('/') + 1);
  const fs::path directory = fs::path(roots_.sysfs) / "class" / "hidraw" / name;
  // The device is still returned when its attributes cannot be read, with default attributes in
  // that case.
  return std::make_unique<HidrawDevice>(fd, ReadAttributes(fd, directory).value_or(HidAttributes{}));
}

// The device owns its descriptor and closes it here.
HidrawDevice::~HidrawDevice() { ::close(fd_); }

HidCapabilities HidrawDevice::Capabilities() {
  int size = 0;
  // Capabilities come back as default values whenever the descriptor size or the descriptor itself
  // cannot be read.
  if (::ioctl(fd_, HIDIOCGRDESCSIZE, &size) != 0 || size <= 0) return {};
  hidraw_report_descriptor descriptor{};
  // The requested size is clamped to the capacity of the descriptor buffer.
  descriptor.size = static_cast<uint32_t>(std::min(size, HID_MAX_DESCRIPTOR_SIZE));
  if (::ioctl(fd_, HIDIOCGRDESC, &descriptor) != 0) return {};
  return CapabilitiesFromDescriptor(std::span<const uint8_t>(descriptor.value, descriptor.size));
}

bool HidrawDevice::WriteReport(const HidReport& report) {
  // Byte 0 is the report number; 0 tells hidraw the device numbers none.
  ssize_t written;
  do {
    written = ::write(fd_, report.data(), report.size());
  } while (written < 0 && errno == EINTR);
  // A partial write counts as a failure.
  return written == static_cast<ssize_t>(report.size());
}

HidReadResult HidrawDevice::ReadReport(HidReport& report, uint32_t timeoutMs) {
  pollfd wait{fd_, POLLIN, 0};
  // Timeouts above INT_MAX become -1, so poll waits without limit.
  const int timeout = timeoutMs > static_cast<uint32_t>(INT_MAX) ? -1 : static_cast<int>(timeoutMs);
  const int ready = ::poll(&wait, 1, timeout);
  // An interrupted poll counts as a timeout, so the caller simply reads again.
  if (ready == 0 || (ready < 0 && errno == EINTR)) return HidReadResult::kTimedOut;
  // An error or hangup on the node, such as the device going away, is reported as a failure.
  if (ready < 0 || (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return HidReadResult::kFailed;
  uint8_t buffer[64];
  const ssize_t got = ::read(fd_, buffer, sizeof buffer);
  if (got < 0) return errno == EAGAIN || errno == EINTR ? HidReadResult::kTimedOut : HidReadResult::kFailed;
  // A read one byte short of a report lacks the report number, so a 0 is put in front. Any length
  // other than these two counts as short.
  if (got == static_cast<ssize_t>(kHidReportSize) - 1) {
    report[0] = 0;
    std::copy(buffer, buffer + got, report.begin() + 1);
    return HidReadResult::kReport;
  }
  if (got == static_cast<ssize_t>(kHidReportSize)) {
    std::copy(buffer, buffer + got, report.begin());
    return HidReadResult::kReport;
  }
  return HidReadResult::kShort;
}

}  // namespace wb::platform::linuxos
