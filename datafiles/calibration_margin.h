#pragma once
// refN.txt, the tray application's calibration margin: three tokens, of
// which only the second, `sideSpace`, is used.
#include <cstdint>

#include "platform/ports/files.h"

namespace wb::datafiles {

constexpr int32_t kDefaultSideSpace = 5;

// Reads refN.txt beside the program, for reading only: a standard user
// cannot open a file under Program Files for update, and nothing is written.
// Without the file, or when it holds fewer than two tokens, the margin is
// kDefaultSideSpace. The tokens
// are read as text and converted like atoi, so one that is not a number
// gives 0.
int32_t ReadCalibrationMargin(platform::Files& files);

}  // namespace wb::datafiles
