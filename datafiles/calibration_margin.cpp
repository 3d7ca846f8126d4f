#include "datafiles/calibration_margin.h"

#include <string>

#include "datafiles/program_directory.h"
#include "datafiles/text_scanner.h"

namespace wb::datafiles {

int32_t ReadCalibrationMargin(platform::Files& files) {
  const std::string path = ProgramFilePath(files, "refN.txt");
  const std::unique_ptr<platform::ByteSource> file = files.OpenForReading(path);
  if (!file) return kDefaultSideSpace;
  TextScanner scanner(*file);
  // The first and third tokens (an integer and a real) have no use.
  std::string first;
  std::string second;
  if (!scanner.ReadToken(first) || !scanner.ReadToken(second)) return kDefaultSideSpace;
  return LeadingDecimal(second);
}

}  // namespace wb::datafiles
