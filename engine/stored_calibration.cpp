/*
 * Loads the calibration kept in the board at start-up. The block is downloaded and decoded, and
 * the targets are laid out whatever the result. A block that decodes gives the position tables and
 * a screen outline, and the outline is sent back to the board. The style decides where the beep
 * falls, how long to pause after the outline and whether an acknowledgment earns a second beep. A
 * failed decode is reported with a 300 Hz, 500 ms beep, and the receiver is told that no tables
 * were built.
 */
#include "engine/stored_calibration.h"

#include "shared/debug_log.h"

namespace wb::engine {
namespace {

const char* const kNoCalibrationText =
    "Calibration data channel seems incorrect. \nPlease do Calibration or try to restart the program...\n";

}  // namespace

void LoadStoredCalibration(link::BoardCommands& board, const link::BoardFeatures& features, SamplePath& samplePath,
                           shared::SharedBlock& block, StoredCalibrationPorts ports,
                           const StoredCalibrationStyle& style) {
  link::CalibrationBlockBytes stored{};
  const int checksumOk = board.DownloadCalibration(stored);
  // Only the decoder's range test decides whether the block is used.
  ReferenceGrid& grid = samplePath.Grid();
  const int parsed = ParseCalibrationBlock(stored, 'B', grid, block, ports.diagnostics);
  LogDebug(ports.diagnostics, "DownCal=%d, %2x %2x %2x %2x \n", checksumOk, stored[0], stored[1], stored[2], stored[3]);
  LogDebug(ports.diagnostics, "RefNx=%d, RefNy=%d, space=%d", block.RefNx(), block.RefNy(), block.SideSpace());
  LayoutTargets(grid, block, ports.screen, ports.diagnostics, style.marginX, style.marginY);
  // The targets are laid out before this test, so a block that fails to decode still leaves a
  // screen layout.
  if (parsed != 1) {
    if (style.tablesChanged) style.tablesChanged(false);
    ports.diagnostics.DebugLine(kNoCalibrationText);
    ports.diagnostics.StandardOutput(kNoCalibrationText);
    style.beep(300, 500);
    return;
  }

  if (style.beepBeforeTables) style.beep(800, 200);
  PositionTables& tables = samplePath.Tables();
  tables.BuildTables(grid, ports.diagnostics);
  tables.BuildScreenOutline(grid);
  if (style.tablesChanged) style.tablesChanged(true);
  if (!style.beepBeforeTables) style.beep(800, 200);

  const int acknowledged = board.UploadOutline({tables.UpperOutline(), tables.LowerOutline()}, features);
  if (style.settleAfterOutlineMs > 0) ports.clock.Sleep(style.settleAfterOutlineMs);
  // Without an acknowledgment, the second beep and the "Channel ok" line are skipped, but the
  // tables stay built.
  if (acknowledged != 1) return;
  if (style.beepWhenOutlineTaken) style.beep(800, 200);
  ports.diagnostics.StandardOutput("Channel ok\n");
}

}  // namespace wb::engine
