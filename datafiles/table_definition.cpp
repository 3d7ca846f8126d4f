/*
 * Starts from the grid the board type selects and lays over it up to four decimal values read in
 * turn from TAB_Def.dat beside the program, each checked against its own range. kGridValues ties
 * each position in the file to a SampleGrid field, by member pointer, and to that field's limit,
 * so one loop handles every value. Without the file the board's grid is returned unchanged, and
 * the closing log line is written either way.
 */
#include "datafiles/table_definition.h"

#include <array>
#include <string>

#include "datafiles/program_directory.h"
#include "datafiles/text_scanner.h"
#include "shared/debug_log.h"

namespace wb::datafiles {
namespace {

struct GridValue {
  const char* name;
  int32_t SampleGrid::*field;
  int32_t limit;
};

// File order is u count, v count, u step, v step; anything after the fourth value is never read.
constexpr std::array<GridValue, 4> kGridValues{{
    {"GridCountA", &SampleGrid::uNodeCount, kMaxGridCount},
    {"GridCountB", &SampleGrid::vNodeCount, kMaxGridCount},
    {"GridStepA", &SampleGrid::uNodeStep, kMaxGridStep},
    {"GridStepB", &SampleGrid::vNodeStep, kMaxGridStep},
}};

}  // namespace

SampleGrid ReadTableDefinition(platform::Files& files, platform::Diagnostics& diagnostics,
                               const shared::SharedBlock& block, const SampleGrid& boardGrid) {
  SampleGrid grid = boardGrid;
  const std::unique_ptr<platform::ByteSource> file = files.OpenForReading(ProgramFilePath(files, "TAB_Def.dat"));
  if (file) {
    TextScanner scanner(*file);
    for (const GridValue& value : kGridValues) {
      int32_t read = 0;
      // A value that fails to convert ends reading, so it and every later field keep the board's
      // values.
      if (!scanner.ReadDecimal(read)) break;
      if (read < 1 || read > value.limit) {
        LogDebug(diagnostics, "TAB_Def.dat: %s=%d rejected (1..%d), keeping %d", value.name, read, value.limit,
                 boardGrid.*value.field);
        // A rejected value still uses up its place: "0 600 10 10" keeps the board's uNodeCount and
        // sets vNodeCount to 600.
        continue;
      }
      grid.*value.field = read;
    }
  }
  LogDebug(diagnostics, "Type=%2x Ver=%2x - %d/%d  %d/%d",
           static_cast<unsigned>(block.ReadWord(shared::offset::kTypeMain)),
           static_cast<unsigned>(block.ReadWord(shared::offset::kTypeVer)), grid.uNodeCount, grid.vNodeCount,
           grid.uNodeStep, grid.vNodeStep);
  return grid;
}

}  // namespace wb::datafiles
