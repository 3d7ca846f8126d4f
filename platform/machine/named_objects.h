#pragma once
// The named objects of one PC as both model machines keep them (the
// simulated SimMachine and the real-time RealtimeMachine): shared memory
// blocks by name with the views held on them, single-instance mutexes by
// name, and top-level windows by id with their titles and procedures.
//
// Every call takes the lock its machine keeps for its other books too, so
// that using these orders threads exactly as the machine's lock does. When
// an object goes with the process that holds it is the machine's affair:
// the simulation lets it go when the process ends, the real-time machine
// keeps a block as long as it lives and a mutex until the program's ports
// go.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/ports/shared_memory.h"
#include "platform/ports/windows.h"

namespace wb::platform::machine {

// A top-level window's procedure; it runs on the sender's thread.
using WindowProcedure = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

class NamedObjects {
 public:
  explicit NamedObjects(std::mutex& machineLock) : lock_(machineLock) {}

  // --- shared memory
  // The block of that name, made (zeroed, its start 64-byte aligned) when it
  // did not exist, with one holder more: the whole block, whatever its size.
  std::span<std::byte> CreateBlock(std::string_view name, size_t size);
  // The first `size` bytes of an existing block, with one holder more; or
  // the step that fails (no block of that name, or no view of that size).
  OpenedBlock OpenBlock(std::string_view name, size_t size);
  // One holder fewer: the block goes with its last.
  void ReleaseBlock(std::string_view name);
  bool BlockExists(std::string_view name) const;
  // Every later view fails (address space exhausted, say).
  void SetMapViewFails(bool fails);

  // --- single-instance mutexes: false when the name is held already
  bool AcquireMutex(std::string_view name);
  void ReleaseMutex(std::string_view name);

  // --- windows
  struct Window {
    std::string title;
    std::shared_ptr<const WindowProcedure> procedure;
    // SendMessage's end: the procedure runs on the sender's thread.
    intptr_t Receive(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
      return *procedure ? (*procedure)(message, wParam, lParam) : 0;
    }
  };
  WindowId CreateWindow(std::string_view title, WindowProcedure procedure);
  void DestroyWindow(WindowId window);
  WindowId FindWindow(std::string_view title) const;
  // A copy, so that its procedure runs with the lock let go.
  std::optional<Window> WindowOf(WindowId window) const;

  // What is held, for long runs to watch.
  struct Counts {
    size_t blocks = 0;
    int blockHolders = 0;  // views over all blocks
    size_t mutexes = 0;
    size_t windows = 0;
  };
  Counts Held() const;

 private:
  struct Block {
    std::unique_ptr<std::byte[]> memory;
    std::byte* start = nullptr;  // 64-byte aligned, as a view's start is on a page
    size_t size = 0;
    int holders = 0;
  };

  std::mutex& lock_;
  std::map<std::string, Block, std::less<>> blocks_;
  bool mapViewFails_ = false;
  std::set<std::string, std::less<>> mutexes_;
  std::map<WindowId, Window> windows_;
  WindowId nextWindow_ = 0x10010;
};

}  // namespace wb::platform::machine
