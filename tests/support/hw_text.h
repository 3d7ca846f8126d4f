#pragma once
// HW.txt as the drivers read it, with the entries a test varies.
#include <string>

namespace wb::hiddriver::testing {

struct HwOptions {
  float beepOn = 1.0f;
  int dotOn = 1;
  int holdRightClickMode = 0;
  int signKMode = 0;
  const char* vendorId = "0";
  const char* productId = "0";
};

// HW.txt in the order of its 31 entries.
inline std::string HwText(const HwOptions& o) {
  return "R_Start 200\nH 1239\nR_Mode 22\nBuffThr 88\nR 0\nbwuse 0\nmaxW 16\nPreSet 0\nV 0\nSide 0\nCalAlg 0\n"
         "dL 0\ndR 0\ndT 0\ndB 0\nmaxOn 0\nBeepOn " +
         std::to_string(o.beepOn) + "\nDotOn " + std::to_string(o.dotOn) +
         "\nspX 0.0\nspY 0.0\nmoveThr 3\nHwEntry22 0\nVInfo 0\nBar 1\nHoldRightClickMode " +
         std::to_string(o.holdRightClickMode) + "\nSignKMode " + std::to_string(o.signKMode) +
         "\nspare1 0\nspare2 0\nspare3 0\nvendorID " + o.vendorId + "\nproductID " + o.productId + "\n";
}

}  // namespace wb::hiddriver::testing
