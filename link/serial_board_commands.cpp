/*
 * Carries out each board command over the serial link. Each exchange is a write, a fixed sleep and
 * a read that ends on the port's time-outs, so replies are only as complete as the board made them
 * within that time. HoldBoard and RunBoard stop and restart the board's stream.
 * UploadDefaultOutline holds the board before sending, and BackgroundDetect may run it first.
 * Replies are judged by the shared helpers CheckTypeReply, IdentificationValid and the block
 * checksum. The camera and sensitivity register values are read from the camera settings file on
 * each call.
 */
#include "link/serial_board_commands.h"

#include <algorithm>

#include "link/board_command_letters.h"
#include "shared/debug_log.h"

namespace wb::link {
namespace {

using namespace command;

// The board leaves these calibration bytes to four 16-bit values of its own.
constexpr size_t kReservedStart = 240;
// Exclusive end: the fill zeroes bytes 240 through 247, the eight bytes of the four 16-bit values.
constexpr size_t kReservedEnd = 248;
// Time the board gets to stop streaming after 'hold' before its input is drained.
constexpr uint32_t kHoldSettleMs = 500;
// Pause after each late byte. Every byte that still arrives extends the hold by this pause plus
// one read time-out.
constexpr uint32_t kHoldTrickleMs = 200;

}  // namespace

// The drain comes first so that stream bytes already queued are not taken for the four-byte type
// reply.
std::optional<BoardFeatures> SerialBoard::CheckBoardType(shared::SharedBlock& block) {
  LogDebug(ports_.diagnostics, "CheckAXType");
  link_.DrainInput();
  link_.Write(kTypeQuery);
  ports_.clock.Sleep(300);
  std::array<uint8_t, 4> reply{};
  const long count = link_.Read(reply.data(), reply.size());
  LogDebug(ports_.diagnostics, "ReadN=%ld: %2x %2x %2x %2x", count, reply[0], reply[1], reply[2], reply[3]);
  // A failed read counts as 0 bytes, so it lands here too and is reported as malformed.
  if (count < 4) {
    ReportMalformedTypeReply(ports_.diagnostics, ports_.notices);
    return std::nullopt;
  }
  const TypeCheckResult checked = CheckTypeReply(reply, LinkKind::kSerial, block, ports_.diagnostics, ports_.notices);
  if (checked.outcome != TypeCheckOutcome::kAccepted) return std::nullopt;
  return checked.features;
}

int SerialBoard::ReadIdentification(IdentificationBytes& identification) {
  link_.Write(kIdentify);
  ports_.clock.Sleep(200);
  // The byte count is not used; validity rests only on IdentificationValid over the whole buffer.
  link_.Read(identification.data(), identification.size());
  return IdentificationValid(identification) ? 1 : 0;
}

int SerialBoard::DownloadCalibration(CalibrationBlockBytes& block) {
  link_.Write(kDownload);
  ports_.clock.Sleep(500);
  const long count = link_.Read(block.data(), block.size());
  LogDebug(ports_.diagnostics, "DownCAL Read %ld: %2x %2x %2x %2x\n", count, block[0], block[1], block[2], block[3]);
  // A short read fails before the checksum is looked at: 200 of 256 bytes returns 0.
  if (count < static_cast<long>(block.size())) return 0;
  return BlockChecksumHolds(block) ? 1 : 0;
}

int SerialBoard::UploadCalibration(CalibrationBlockBytes& block) {
  if (link_.Write(kUpload) != 1) {
    // Closing makes IsOpen false, and every later Read or Write on the link moves no bytes.
    link_.Close();
    return 0;
  }
  // Zeroing must come before sealing, so that the checksum in the last byte covers the zeroed
  // reserved bytes.
  std::fill(block.begin() + kReservedStart, block.begin() + kReservedEnd, 0);
  block[kCalibrationBlockBytes - 1] = BlockChecksum(block);
  if (link_.Write(block.data(), block.size()) < static_cast<int>(block.size())) return 0;
  ports_.clock.Sleep(300);
  uint8_t answer = 0;
  // The answer byte is read and logged but does not affect the result.
  link_.Read(&answer, 1);
  LogDebug(ports_.diagnostics, "UpCal: < %2x\n", answer);
  return 1;
}

// `tables` is taken by value because PrepareOutlineFrame divides and clamps it in place; the
// caller's tables stay as they were.
int SerialBoard::UploadOutline(OutlineTables tables, const BoardFeatures& features) {
  link_.Write(kOutline);
  ports_.clock.Sleep(100);
  std::array<uint8_t, 3> ready{};
  link_.Read(ready.data(), ready.size());
  // Only the first of the three reply bytes decides whether the frame is sent.
  if (ready[0] != command::kOutlineReady) return 0;
  LogDebug(ports_.diagnostics, "Type_Main=%2x, SBD_R=%d", features.type, features.sbdR);

  const std::array<uint8_t, kOutlineFrameBytes> frame = PrepareOutlineFrame(tables, features.sbdR);
  // The receiver takes the frame a word at a time.
  for (size_t at = 0; at < frame.size(); at += 2) link_.Write(&frame[at], 2);
  // Six filler bytes follow the frame words, as the board expects after the outline.
  const uint8_t trailer[kSerialOutlineTrailer] = {kFiller, kFiller, kFiller, kFiller, kFiller, kFiller};
  link_.Write(trailer, sizeof trailer);

  // One second for the board to take in the frame before its four-byte answer is read.
  ports_.clock.Sleep(1000);
  std::array<uint8_t, 4> answer{};
  const long count = link_.Read(answer.data(), answer.size());
  LogDebug(ports_.diagnostics, "%ld: %2x %2x %2x %2x", count, answer[0], answer[1], answer[2], answer[3]);
  // Both conditions are needed: exactly four bytes must arrive, and each must be the acknowledge
  // byte.
  const bool acknowledged = count == 4 && std::all_of(answer.begin(), answer.end(),
                                                      [](uint8_t b) { return b == command::kOutlineAcknowledge; });
  return acknowledged ? 1 : 0;
}

int SerialBoard::UploadDefaultOutline(const BoardFeatures& features) {
  // Holding first stops the stream, so samples do not mix into the 'g' reply.
  HoldBoard();
  return UploadOutline(DefaultOutline(features.outlineDefault, 0), features);
}

void SerialBoard::HoldBoard() {
  LogDebug(ports_.diagnostics, "<Hold ");
  link_.Write(kHold);
  ports_.clock.Sleep(kHoldSettleMs);
  link_.DrainInput();
  // Frames already on their way trickle in after the drain.
  uint8_t late = 0;
  while (link_.Read(&late, 1) > 0) ports_.clock.Sleep(kHoldTrickleMs);
  LogDebug(ports_.diagnostics, "Hlod>\n");
}

void SerialBoard::RunBoard() {
  LogDebug(ports_.diagnostics, "<Run ");
  // The run command is sent as two bytes.
  const uint8_t run[2] = {kRun, kRun};
  link_.Write(run, sizeof run);
  uint8_t first = 0;
  // The board's first byte after run is read only to consume it.
  link_.Read(&first, 1);
  LogDebug(ports_.diagnostics, "Run>");
}

void SerialBoard::ConfigureCamera() {
  const datafiles::CameraFile camera = datafiles::ReadCameraSettings(ports_.files);
  LogDebug(ports_.diagnostics, "CfgCam:%s", camera.path.c_str());
  LogDebug(ports_.diagnostics, camera.opened ? "read from cam.dat" : "Create dat");
  const datafiles::CameraRegisterSetting& first = camera.settings[0];
  LogDebug(ports_.diagnostics, "Cam: %2x %2x %2x", first.reg, first.high, first.low);
  for (const datafiles::CameraRegisterSetting& setting : camera.settings) {
    // Each register write is four bytes: the register command, the register and its high and low
    // bytes. The three-byte reply after 200 ms is only logged.
    const uint8_t command[4] = {kCameraRegister, setting.reg, setting.high, setting.low};
    link_.Write(command, sizeof command);
    ports_.clock.Sleep(200);
    std::array<uint8_t, 3> reply{};
    link_.Read(reply.data(), reply.size());
    LogDebug(ports_.diagnostics, "%2x %2x %2x", reply[0], reply[1], reply[2]);
  }
}

void SerialBoard::WriteSensitivityRegister(const BoardFeatures& features, bool raised, int32_t maxW) {
  if (!features.usesDxCommands) {
    // Boards without DX commands take a two-byte switch, and `maxW` plays no part for them.
    const uint8_t command[2] = {kSensitivity, static_cast<uint8_t>(raised ? 0x01 : 0x00)};
    link_.Write(command, sizeof command);
    return;
  }
  // cam.dat is read afresh every time: the third setting is the sensitivity register.
  const datafiles::SensitivityFile file = datafiles::ReadSensitivitySetting(ports_.files);
  LogDebug(ports_.diagnostics, "CfgCam:%s", file.path.c_str());
  if (!file.opened) LogDebug(ports_.diagnostics, "no cam data");
  const datafiles::CameraRegisterSetting& setting = file.setting;
  // Only the low byte changes when raised; restoring writes the file's value unchanged. No reply
  // is read.
  const uint8_t low = raised ? datafiles::RaisedSensitivityLow(setting.low, maxW) : setting.low;
  LogDebug(ports_.diagnostics, "Reg:%2x %2x %2x", setting.reg, setting.high, low);
  const uint8_t command[4] = {kCameraRegister, setting.reg, setting.high, low};
  link_.Write(command, sizeof command);
}

void SerialBoard::RaiseSensitivity(const BoardFeatures& features, int32_t maxW) {
  WriteSensitivityRegister(features, true, maxW);
}

void SerialBoard::RestoreSensitivity(const BoardFeatures& features) { WriteSensitivityRegister(features, false, 0); }

void SerialBoard::BackgroundDetect(const BoardFeatures& features) {
  // Three paths are taken. Without DX commands, 'B' is sent twice 5 s apart. A DX board in FBD
  // mode gets one 'B' and 2 s. Any other DX board is run first, then gets 'B' after 100 ms and a 9
  // s wait. No reply is read on any path.
  if (!features.usesDxCommands) {
    LogDebug(ports_.diagnostics, "DoABD_Epson_ES, AX");
    link_.Write(kBackgroundDetect);
    ports_.clock.Sleep(5000);
    link_.Write(kBackgroundDetect);
  } else if (features.fbdMode) {
    LogDebug(ports_.diagnostics, "FBD --------------");
    link_.Write(kBackgroundDetect);
    ports_.clock.Sleep(2000);
  } else {
    LogDebug(ports_.diagnostics, "DoABD_Epson_ES, not FBD");
    RunBoard();
    LogDebug(ports_.diagnostics, "DoABD_Epson_ES, not FBD");
    ports_.clock.Sleep(100);
    link_.Write(kBackgroundDetect);
    ports_.clock.Sleep(9000);
  }
}

}  // namespace wb::link
