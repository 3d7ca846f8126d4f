// wait_loop_floor.exe: ZelvoHID's waits and nothing else, to measure what
// Wine itself costs for them. No engine, no block, no tables: only the
// 15 ms send timer of a hidden window (a keep-alive report every eleventh
// idle tick) and a reader thread that takes 9-byte reports from a receiver
// server (receiver-model --loopback) with the loopback build's wait of at
// most 100 ms per read (select, then recv).
//
//   wait_loop_floor MODE SECONDS     MODE: none, timer, reads, both, or
//                                    blocking-reads / blocking-both: each
//                                    read a recv that waits at most 100 ms
//                                    (SO_RCVTIMEO), without select
//
// The receiver's first HID device is opened and set streaming ('r'); the
// port comes from WB_LOOPBACK_PORT. Prints the ticks and reports it saw.
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/win32_api.h"

namespace {

constexpr UINT kSendTimer = 1;
constexpr UINT kSendTickMs = 15;
constexpr int kIdleTicksBeforeKeepAlive = 10;
constexpr DWORD kReadWaitMs = 100;
constexpr int kReportSize = 9;

SOCKET device = INVALID_SOCKET;
volatile LONG running = 1;
LONG reports = 0;
LONG ticks = 0;
int idleTicks = 0;

bool ReadLine(SOCKET s, std::string& line) {
  char c = 0;
  line.clear();
  while (::recv(s, &c, 1, 0) == 1) {
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
  return false;
}

// The receiver's first HID device, streaming.
bool OpenDevice() {
  char value[16] = {};
  const DWORD length = ::GetEnvironmentVariableA("WB_LOOPBACK_PORT", value, sizeof value);
  const u_short port = static_cast<u_short>(length > 0 ? std::atoi(value) : 47810);
  device = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = ::htons(port);
  server.sin_addr.s_addr = ::htonl(0x7F000001);
  if (::connect(device, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) return false;
  const BOOL noDelay = TRUE;
  ::setsockopt(device, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  const char open[] = "OPEN usb-1\n";
  ::send(device, open, sizeof open - 1, 0);
  std::string answer;
  if (!ReadLine(device, answer) || answer != "OK") return false;
  const char run[kReportSize] = {0, 1, 'r'};
  return ::send(device, run, kReportSize, 0) == kReportSize;
}

bool blockingReads = false;

DWORD WINAPI Reader(LPVOID) {
  char buffer[512];
  int pending = 0;
  if (blockingReads) {
    const DWORD wait = kReadWaitMs;
    ::setsockopt(device, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
  }
  while (running) {
    if (!blockingReads) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(device, &readable);
      timeval wait{0, static_cast<long>(kReadWaitMs) * 1000};
      if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
    }
    const int got = ::recv(device, buffer, sizeof buffer, 0);
    if (got < 0 && ::WSAGetLastError() == WSAETIMEDOUT) continue;
    if (got <= 0) break;
    pending += got;
    ::InterlockedExchangeAdd(&reports, pending / kReportSize);
    pending %= kReportSize;
  }
  return 0;
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    ++ticks;
    if (++idleTicks > kIdleTicksBeforeKeepAlive) {
      idleTicks = 0;
      const char keepAlive[kReportSize] = {};
      if (device != INVALID_SOCKET) ::send(device, keepAlive, kReportSize, 0);
    }
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

void CALLBACK EndRun(HWND, UINT, UINT_PTR, DWORD) { ::PostQuitMessage(0); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wait_loop_floor timer|reads|both SECONDS\n");
    return 2;
  }
  std::string mode = argv[1];
  if (mode.rfind("blocking-", 0) == 0) {
    blockingReads = true;
    mode = mode.substr(9);
  }
  const DWORD seconds = static_cast<DWORD>(std::atoi(argv[2]));
  WSADATA data{};
  ::WSAStartup(MAKEWORD(2, 2), &data);
  const bool timer = mode == "timer" || mode == "both";
  const bool reads = mode == "reads" || mode == "both";
  if (reads && !OpenDevice()) {
    std::fprintf(stderr, "no receiver server\n");
    return 1;
  }
  HANDLE reader = reads ? ::CreateThread(nullptr, 0, &Reader, nullptr, 0, nullptr) : nullptr;

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &WindowProcedure;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "WaitLoopFloor";
  ::RegisterClassA(&windowClass);
  const HWND window = ::CreateWindowExA(WS_EX_TOOLWINDOW, "WaitLoopFloor", "wait_loop_floor", WS_POPUP, -100, -100, 0,
                                        0, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (timer) ::SetTimer(window, kSendTimer, kSendTickMs, nullptr);
  // The run ends on a timer of its own: WM_QUIT after SECONDS.
  ::SetTimer(nullptr, 0, seconds * 1000, &EndRun);
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) ::DispatchMessageA(&message);
  running = 0;
  if (reader) ::WaitForSingleObject(reader, 2 * kReadWaitMs);
  std::printf("%s: %ld send ticks, %ld reports in %lu s\n", mode.c_str(), ticks, reports,
              static_cast<unsigned long>(seconds));
  return 0;
}
