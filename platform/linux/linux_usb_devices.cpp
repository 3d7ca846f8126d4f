/*
 * Lists the USB devices in sysfs as Windows-style instance IDs. Entry names with ':' (interfaces)
 * are dropped and the rest are sorted. Each device's idVendor and idProduct are read, and devices
 * without four-hex-digit values are skipped. The ID ends in the serial number when UsableSerial
 * accepts it, else in the sysfs entry name.
 */
#include "platform/linux/linux_usb_devices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace wb::platform::linuxos {
namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& path) {
  std::ifstream file(path);
  std::string line;
  // A missing or unreadable file leaves the line empty.
  std::getline(file, line);
  return line;
}

bool IsHex4(const std::string& text) {
  // For example, "abcd" passes, while "bcd" and "abcg" fail.
  return text.size() == 4 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A serial number becomes the instance part when it is a plain word.
bool UsableSerial(const std::string& serial) {
  return !serial.empty() && serial.size() <= 64 && std::all_of(serial.begin(), serial.end(), [](char c) {
    // Spaces, control characters and backslashes, which separate the ID's parts, are refused. For
    // example, serial "AB 12" is not used, so the sysfs name is used instead.
    return std::isgraph(static_cast<unsigned char>(c)) && c != '\\';
  });
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<std::vector<std::string>> SysfsUsbDevices::PresentInstanceIds() {
  std::error_code error;
  fs::directory_iterator entries(fs::path(sysfsRoot_) / "bus" / "usb" / "devices", error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.find(':') == std::string::npos) names.push_back(name);  // "1-1:1.0" is an interface
  }
  // Sorting gives the same order on every call. The comparison is by string, so "1-10" comes
  // before "1-2".
  std::sort(names.begin(), names.end());
  std::vector<std::string> ids;
  for (const std::string& name : names) {
    const fs::path device = fs::path(sysfsRoot_) / "bus" / "usb" / "devices" / name;
    const std::string vendor = FirstLine(device / "idVendor");
    const std::string product = FirstLine(device / "idProduct");
    if (!IsHex4(vendor) || !IsHex4(product)) continue;  // its details cannot be read
    const std::string serial = FirstLine(device / "serial");
    // For example, vendor "abcd", product "12ef", no serial and sysfs name "1-2" give
    // "USB\VID_ABCD&PID_12EF\1-2". Only vendor and product are uppercased.
    ids.push_back("USB\\VID_" + Upper(vendor) + "&PID_" + Upper(product) + "\\" +
                  (UsableSerial(serial) ? serial : name));
  }
  return ids;
}

}  // namespace wb::platform::linuxos
