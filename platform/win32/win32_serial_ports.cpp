#include "platform/win32/win32_serial_ports.h"

#include <algorithm>
#include <climits>

#include "platform/win32/win32_record_sizes.h"

namespace wb::platform::win32 {
namespace {

// One transfer never moves more than the int result can report.
DWORD TransferSize(size_t count) { return static_cast<DWORD>(std::min<size_t>(count, INT_MAX)); }

}  // namespace

bool Win32SerialPort::ReadState() {
  state_ = DCB{};
  state_.DCBlength = sizeof(DCB);
  return ::GetCommState(port_.Get(), &state_);
}

bool Win32SerialPort::ApplyLineSettings(const SerialLineSettings& settings) {
  DCB state = state_;
  state.BaudRate = settings.baudRate;
  state.ByteSize = settings.dataBits;
  state.StopBits = settings.oneStopBit ? ONESTOPBIT : TWOSTOPBITS;
  // Only the parity check is switched; the parity mode stays as the port had it.
  state.fParity = settings.parityCheck ? TRUE : FALSE;
  state.fDsrSensitivity = settings.dsrSensitivity ? TRUE : FALSE;
  if (!::SetCommState(port_.Get(), &state)) return false;
  state_ = state;
  return true;
}

bool Win32SerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
  COMMTIMEOUTS commTimeouts{timeouts.readIntervalTimeout, timeouts.readTotalTimeoutMultiplier,
                            timeouts.readTotalTimeoutConstant, timeouts.writeTotalTimeoutMultiplier,
                            timeouts.writeTotalTimeoutConstant};
  return ::SetCommTimeouts(port_.Get(), &commTimeouts);
}

bool Win32SerialPort::SetupQueues(uint32_t inputBytes, uint32_t outputBytes) {
  return ::SetupComm(port_.Get(), inputBytes, outputBytes);
}

bool Win32SerialPort::SetEventMask(uint32_t mask) { return ::SetCommMask(port_.Get(), mask); }

int Win32SerialPort::Write(const uint8_t* bytes, size_t count) {
  DWORD written = 0;
  if (!::WriteFile(port_.Get(), bytes, TransferSize(count), &written, nullptr)) return -1;
  return static_cast<int>(written);
}

int Win32SerialPort::Read(uint8_t* buffer, size_t capacity) {
  DWORD bytesRead = 0;
  if (!::ReadFile(port_.Get(), buffer, TransferSize(capacity), &bytesRead, nullptr)) return -1;
  return static_cast<int>(bytesRead);
}

std::unique_ptr<SerialPort> Win32SerialPorts::Open(const std::string& name) {
  // No sharing: a port another program holds does not open. CreateFileA
  // reports failure with INVALID_HANDLE_VALUE; both that and a null handle
  // come back as null here, so an absent port ends the probe at the open
  // (the "hComm<=0" branch) rather than at the first GetCommState.
  UniqueHandle port{::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
  if (!port) return nullptr;
  return std::make_unique<Win32SerialPort>(std::move(port));
}

}  // namespace wb::platform::win32
