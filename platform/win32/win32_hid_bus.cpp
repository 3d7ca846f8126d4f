/*
 * Finds HID interfaces with SetupAPI, opens them by device path and exchanges fixed-size reports
 * through hid.dll and file I/O. Enumerate lists each present interface whose path resolves, opens
 * and yields attributes; Open then builds a device holding a synchronous write handle, an
 * overlapped read handle and a manual-reset event. ReadReport starts an overlapped read into the
 * device's own buffer, waits with a timeout, and cancels and drains a read that has not finished,
 * so the buffer is not left in use when the call returns.
 */
#include "platform/win32/win32_hid_bus.h"

#include <cstddef>
#include <optional>

#include "platform/win32/win32_hid_api.h"
#include "platform/win32/win32_record_sizes.h"

namespace wb::platform::win32 {
namespace {

// Frees the parsed descriptor that Capabilities obtains, on every return path.
struct PreparsedDataTraits {
  using Value = PHIDP_PREPARSED_DATA;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::HidD_FreePreparsedData(value); }
};
using UniquePreparsedData = UniqueResource<PreparsedDataTraits>;

GUID HidInterfaceClass() {
  GUID hidClass{};
  ::HidD_GetHidGuid(&hidClass);
  return hidClass;
}

// Both share flags are needed because Open keeps two handles on the same path at once.
UniqueHandle OpenDevicePath(const std::string& path, DWORD access, DWORD flags) {
  return UniqueHandle{
      ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr)};
}

std::optional<HidAttributes> ReadAttributes(HANDLE device) {
  HIDD_ATTRIBUTES attributes{};
  // HidD_GetAttributes fails unless Size is set first.
  attributes.Size = sizeof(attributes);
  if (!::HidD_GetAttributes(device, &attributes)) return std::nullopt;
  return HidAttributes{attributes.VendorID, attributes.ProductID, attributes.VersionNumber};
}

// The device path of one interface: a size query, then the detail record.
std::optional<std::string> InterfacePath(HDEVINFO devices, SP_DEVICE_INTERFACE_DATA& interfaceData) {
  DWORD requiredSize = 0;
  ::SetupDiGetDeviceInterfaceDetailA(devices, &interfaceData, nullptr, 0, &requiredSize, nullptr);
  // The first call only reports the size; a size with no room past the fixed header means there is
  // no path to read.
  if (requiredSize <= offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath)) return std::nullopt;

  // One zero byte more than asked for keeps the path terminated whatever
  // the call writes.
  std::vector<std::byte> buffer(requiredSize + 1);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  // cbSize is the fixed record's size, not the buffer's.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!::SetupDiGetDeviceInterfaceDetailA(devices, &interfaceData, detail, requiredSize, nullptr, nullptr)) {
    return std::nullopt;
  }
  return std::string(detail->DevicePath);
}

}  // namespace

Win32HidDevice::Win32HidDevice(UniqueHandle writeHandle, UniqueHandle readHandle, UniqueHandle readDone,
                               HidAttributes attributes)
    : writeHandle_(std::move(writeHandle)),
      readHandle_(std::move(readHandle)),
      readDone_(std::move(readDone)),
      attributes_(attributes) {}

// Parses the descriptor through the write handle; any failure returns a default capability set.
HidCapabilities Win32HidDevice::Capabilities() {
  PHIDP_PREPARSED_DATA rawData = nullptr;
  if (!::HidD_GetPreparsedData(writeHandle_.Get(), &rawData)) return {};
  // Taking ownership here frees the data on both the failing and the successful return.
  UniquePreparsedData preparsedData{rawData};
  HIDP_CAPS caps{};
  if (::HidP_GetCaps(preparsedData.Get(), &caps) != HIDP_STATUS_SUCCESS) return {};
  return {caps.Usage, caps.UsagePage, caps.InputReportByteLength, caps.OutputReportByteLength,
          caps.FeatureReportByteLength};
}

bool Win32HidDevice::WriteReport(const HidReport& report) {
  DWORD written = 0;
  // Succeeds only when all kHidReportSize bytes went out in one call.
  return ::WriteFile(writeHandle_.Get(), report.data(), kHidReportSize, &written, nullptr) && written == kHidReportSize;
}

HidReadResult Win32HidDevice::ReadReport(HidReport& report, uint32_t timeoutMs) {
  // The record is cleared on each call so nothing from the previous read carries over, and the
  // manual-reset event is cleared so the last completion does not count as this one.
  pendingRead_ = OVERLAPPED{};
  pendingRead_.hEvent = readDone_.Get();
  ::ResetEvent(readDone_.Get());

  // A read that cannot even start (no read handle, device gone) leaves the
  // event unsignalled, so it costs one quiet wait like a silent board.
  const bool started = ::ReadFile(readHandle_.Get(), readBuffer_.data(), kHidReportSize, nullptr, &pendingRead_) ||
                       ::GetLastError() == ERROR_IO_PENDING;
  const DWORD waitResult = ::WaitForSingleObject(readDone_.Get(), timeoutMs);

  DWORD bytesRead = 0;
  // A signalled event after a started read means the read ended; the non-waiting
  // GetOverlappedResult then gives its byte count or failure.
  if (started && waitResult == WAIT_OBJECT_0) {
    if (!::GetOverlappedResult(readHandle_.Get(), &pendingRead_, &bytesRead, FALSE)) return HidReadResult::kFailed;
  } else {
    // Nothing is pending, so there is nothing to cancel.
    if (!started) return HidReadResult::kTimedOut;
    // The buffer and the OVERLAPPED record must not be reused while the
    // system may still write them: cancel and wait for the read to end. A
    // report that completed in the meantime is still delivered.
    ::CancelIo(readHandle_.Get());
    // Waiting here blocks until the cancelled read has settled; a cancelled or partial read counts
    // as a timeout.
    if (!::GetOverlappedResult(readHandle_.Get(), &pendingRead_, &bytesRead, TRUE) || bytesRead != kHidReportSize) {
      return HidReadResult::kTimedOut;
    }
  }
  // Only a read that completed within the timeout can come back short.
  if (bytesRead != kHidReportSize) return HidReadResult::kShort;
  // The caller's report is written only here, so every other result leaves it unchanged.
  report = readBuffer_;
  return HidReadResult::kReport;
}

// Walks the interfaces by index until SetupDiEnumDeviceInterfaces fails, which ends the list.
std::vector<HidDeviceEntry> Win32HidBus::Enumerate() {
  GUID hidClass = HidInterfaceClass();
  UniqueDeviceInfoSet devices{
      ::SetupDiGetClassDevsA(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)};
  // No device information set means an empty list.
  if (!devices) return {};

  std::vector<HidDeviceEntry> entries;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!::SetupDiEnumDeviceInterfaces(devices.Get(), nullptr, &hidClass, index, &interfaceData)) break;

    std::optional<std::string> path = InterfacePath(devices.Get(), interfaceData);
    if (!path) continue;
    // The handle serves only to read attributes and is closed at the end of each pass.
    UniqueHandle device = OpenDevicePath(*path, GENERIC_READ | GENERIC_WRITE, 0);
    if (!device) continue;
    if (std::optional<HidAttributes> attributes = ReadAttributes(device.Get())) {
      entries.push_back({std::move(*path), *attributes});
    }
  }
  return entries;
}

std::unique_ptr<HidDevice> Win32HidBus::Open(const std::string& path) {
  UniqueHandle writeHandle = OpenDevicePath(path, GENERIC_READ | GENERIC_WRITE, 0);
  if (!writeHandle) return nullptr;
  UniqueHandle readHandle = OpenDevicePath(path, GENERIC_READ, FILE_FLAG_OVERLAPPED);
  // Manual-reset and initially clear; ReadReport resets it itself before each read.
  UniqueHandle readDone{::CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  if (!readDone) return nullptr;
  // Attributes that cannot be read become a default value rather than failing the open.
  HidAttributes attributes = ReadAttributes(writeHandle.Get()).value_or(HidAttributes{});
  return std::make_unique<Win32HidDevice>(std::move(writeHandle), std::move(readHandle), std::move(readDone),
                                          attributes);
}

}  // namespace wb::platform::win32
