#pragma once
// Owners of Win32 handles: one close call, at the end of the owner's life.
#include <utility>

#include "platform/win32/win32_api.h"

#include <setupapi.h>

namespace wb::platform::win32 {

// Traits: Value, Empty(), IsValid(value), Close(value).
template <typename Traits>
class UniqueResource {
 public:
  using Value = typename Traits::Value;

  UniqueResource() = default;
  explicit UniqueResource(Value value) : value_(value) {}
  UniqueResource(UniqueResource&& other) noexcept : value_(other.Release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { Reset(); }

  Value Get() const { return value_; }
  explicit operator bool() const { return Traits::IsValid(value_); }

  // Gives up ownership without closing.
  Value Release() { return std::exchange(value_, Traits::Empty()); }

  void Reset(Value value = Traits::Empty()) {
    Value old = std::exchange(value_, value);
    if (Traits::IsValid(old)) Traits::Close(old);
  }

 private:
  Value value_ = Traits::Empty();
};

// Kernel objects. CreateFile reports failure with INVALID_HANDLE_VALUE, most
// other calls with null; both count as "no handle".
struct KernelHandleTraits {
  using Value = HANDLE;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr && value != INVALID_HANDLE_VALUE; }
  static void Close(Value value) { ::CloseHandle(value); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

struct DeviceInfoSetTraits {
  using Value = HDEVINFO;
  static Value Empty() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Value value) { return value != nullptr && value != INVALID_HANDLE_VALUE; }
  static void Close(Value value) { ::SetupDiDestroyDeviceInfoList(value); }
};
using UniqueDeviceInfoSet = UniqueResource<DeviceInfoSetTraits>;

// Pens, brushes and other GDI objects that the caller created.
struct GdiObjectTraits {
  using Value = HGDIOBJ;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::DeleteObject(value); }
};
using UniqueGdiObject = UniqueResource<GdiObjectTraits>;

// Icons loaded with LoadImage (not shared), menus, memory device contexts.
struct IconTraits {
  using Value = HICON;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::DestroyIcon(value); }
};
using UniqueIcon = UniqueResource<IconTraits>;

struct MenuTraits {
  using Value = HMENU;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::DestroyMenu(value); }
};
using UniqueMenu = UniqueResource<MenuTraits>;

struct MemoryDcTraits {
  using Value = HDC;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::DeleteDC(value); }
};
using UniqueMemoryDc = UniqueResource<MemoryDcTraits>;

struct RegistryKeyTraits {
  using Value = HKEY;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::RegCloseKey(value); }
};
using UniqueRegistryKey = UniqueResource<RegistryKeyTraits>;

// Selects an object into a device context for the owner's lifetime and puts
// the previous one back.
class SelectionScope {
 public:
  SelectionScope(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
  SelectionScope(const SelectionScope&) = delete;
  SelectionScope& operator=(const SelectionScope&) = delete;
  ~SelectionScope() {
    if (previous_ != nullptr) ::SelectObject(dc_, previous_);
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// Windows this thread created; destroyed on the thread that owns them.
struct WindowTraits {
  using Value = HWND;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::DestroyWindow(value); }
};
using UniqueWindow = UniqueResource<WindowTraits>;

}  // namespace wb::platform::win32
