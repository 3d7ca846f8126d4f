#pragma once
// The receiver view's user-interface texts by string id, with their UTF-8
// copies. The Win32 build loads them from its string table (ZelvoView.rc
// holds the same texts); the copies serve the tests. Formats take printf
// conversions; numbers come formatted as text where their width varies.
#include <array>
#include <cstdint>
#include <string>

namespace wb::receiverview {

namespace text {
enum Id : uint32_t {
  kTitle = 1,
  kWaitingForSuite,
  kNoDriver,
  kDriverUsb,
  kDriverSerial,
  kPreMode,
  kBoardUsb,
  kBoardSerial,
  kBoardType,
  kLight,
  kNoLight,
  kAbnormalCounters,
  kAbnormalNow,
  kSamplesPerSecond,
  kInvalidAndLost,
  kVerdictInside,
  kVerdictOutside,
  kVerdictUnknown,
  kMarginInside,
  kMarginOutside,
  kEdgeLeft,
  kEdgeTop,
  kEdgeRight,
  kEdgeBottom,
  kRecord,
  kStop,
  kRecordingFor,
  kSaved,
  kCount,
};
}  // namespace text

using Texts = std::array<std::string, text::kCount>;

// The texts as the resources hold them.
inline Texts DefaultTexts() {
  Texts t;
  t[text::kTitle] = "白板接收器檢視";
  t[text::kWaitingForSuite] = "白板程式未執行，等待中…";
  t[text::kNoDriver] = "驅動程式：未執行";
  t[text::kDriverUsb] = "驅動程式：ZelvoHID（USB）";
  t[text::kDriverSerial] = "驅動程式：ZelvoCom（序列埠）";
  t[text::kPreMode] = "狀態 preMode：%d";
  t[text::kBoardUsb] = "接收器：USB %04X:%04X，版本 %04X";
  t[text::kBoardSerial] = "接收器：COM%d";
  t[text::kBoardType] = "型號 %02X，版本 %02X";
  t[text::kLight] = "光點：有";
  t[text::kNoLight] = "光點：無";
  t[text::kAbnormalCounters] = "異常光：連續亮 %d／1200，恢復 %d／75";
  t[text::kAbnormalNow] = "偵測到異常光！";
  t[text::kSamplesPerSecond] = "每秒取樣：%d";
  t[text::kInvalidAndLost] = "無效取樣：%s　遺失：%s";
  t[text::kVerdictInside] = "螢幕完全在鏡頭視野內";
  t[text::kVerdictOutside] = "螢幕超出鏡頭視野";
  t[text::kVerdictUnknown] = "尚無定位資料，無法判斷";
  t[text::kMarginInside] = "最小邊距 %s%%（%s）";
  t[text::kMarginOutside] = "超出 %s%%（%s）";
  t[text::kEdgeLeft] = "左邊";
  t[text::kEdgeTop] = "上邊";
  t[text::kEdgeRight] = "右邊";
  t[text::kEdgeBottom] = "下邊";
  t[text::kRecord] = "錄製";
  t[text::kStop] = "停止錄製";
  t[text::kRecordingFor] = "錄製中 %d:%02d，%s KB";
  t[text::kSaved] = "已儲存：%s";
  return t;
}

}  // namespace wb::receiverview
