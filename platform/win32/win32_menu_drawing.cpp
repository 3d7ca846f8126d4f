// The owner-drawn tray menu: a grey strip behind the icons, a light fill
// behind the text, and a black frame with a bluish fill for the item under
// the pointer.
#include "platform/win32/win32_tray.h"

namespace wb::platform::win32 {
namespace {

constexpr COLORREF kStripColour = RGB(219, 216, 209);
constexpr COLORREF kFillColour = RGB(249, 248, 247);
constexpr COLORREF kSelectedFillColour = RGB(177, 185, 207);
constexpr COLORREF kSeparatorColour = RGB(64, 0, 128);
// The strip covers the left 25 pixels of each item; text starts at 33, past it.
constexpr int kStripWidth = 25;
constexpr int kIconInset = 3;
// Icons sit 3 pixels in from the item's top-left corner and reach 21 pixels, inside the 25-pixel
// strip.
constexpr int kIconSize = 18;
constexpr int kTextLeft = 33;

// A new brush is made for each fill and deleted on return, since FillRect does not take it over.
void FillSolid(HDC dc, RECT area, COLORREF colour) {
  const UniqueGdiObject brush(::CreateSolidBrush(colour));
  ::FillRect(dc, &area, static_cast<HBRUSH>(brush.Get()));
}

void DrawNormalBackground(HDC dc, const RECT& item) {
  FillSolid(dc, {item.left, item.top, item.left + kStripWidth, item.bottom}, kStripColour);
  FillSolid(dc, {item.left + kStripWidth, item.top, item.right, item.bottom}, kFillColour);
}

// The frame is drawn with a hollow brush so only its outline is painted; the inner scope puts the
// old pen and brush back before the inside, one pixel in on each side, is filled.
void DrawSelectedBackground(HDC dc, const RECT& item) {
  {
    const SelectionScope pen(dc, ::GetStockObject(BLACK_PEN));
    const SelectionScope brush(dc, ::GetStockObject(HOLLOW_BRUSH));
    ::Rectangle(dc, item.left, item.top, item.right, item.bottom);
  }
  FillSolid(dc, {item.left + 1, item.top + 1, item.right - 1, item.bottom - 1}, kSelectedFillColour);
}

void DrawSeparator(HDC dc, RECT item) {
  DrawNormalBackground(dc, item);
  // The line is centred in the height left after the bottom 3 pixels: an item from 0 to 9 gives y
  // = (6 - 0) / 2 = 3.
  item.bottom -= 3;
  const int y = item.top + (item.bottom - item.top) / 2;
  const UniqueGdiObject pen(::CreatePen(PS_SOLID, 1, kSeparatorColour));
  // Declared after the pen, this scope ends first, so the pen is deselected before it is deleted.
  const SelectionScope selected(dc, pen.Get());
  ::MoveToEx(dc, item.left + 28, y, nullptr);
  ::LineTo(dc, item.right - 3, y);
}

void DrawItemIcon(HDC dc, const RECT& item, HINSTANCE instance, int32_t iconId) {
  const UniqueIcon icon(
      static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON, kIconSize, kIconSize, 0)));
  if (!icon) return;
  ::DrawIconEx(dc, item.left + kIconInset, item.top + kIconInset, icon.Get(), kIconSize, kIconSize, 0, nullptr,
               DI_NORMAL);
}

}  // namespace

void MeasureMenuItem(MEASUREITEMSTRUCT& item) {
  // itemData carries the item's MenuItemRecord address; a null record is measured as an ordinary
  // item.
  const auto* record = reinterpret_cast<const MenuItemRecord*>(item.itemData);
  item.itemWidth = kMenuItemWidth;
  item.itemHeight = record && record->separator ? kMenuSeparatorHeight : kMenuItemHeight;
}

void DrawMenuItem(const DRAWITEMSTRUCT& item, HINSTANCE instance) {
  const auto* record = reinterpret_cast<const MenuItemRecord*>(item.itemData);
  if (!record) return;
  HDC dc = item.hDC;
  ::SetBkMode(dc, TRANSPARENT);
  if (record->separator) return DrawSeparator(dc, item.rcItem);
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  if (selected) {
    DrawSelectedBackground(dc, item.rcItem);
  } else {
    DrawNormalBackground(dc, item.rcItem);
  }
  // An icon is drawn only when both ids are set, so an item with one id draws none.
  if (record->normalIcon != 0 && record->selectedIcon != 0) {
    DrawItemIcon(dc, item.rcItem, instance, selected ? record->selectedIcon : record->normalIcon);
  }
  // The text runs from 33 pixels in to the right edge, on one line centred vertically.
  RECT text{item.rcItem.left + kTextLeft, item.rcItem.top, item.rcItem.right, item.rcItem.bottom};
  ::DrawTextW(dc, record->text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER);
}

}  // namespace wb::platform::win32
