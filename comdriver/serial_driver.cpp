/*
 * Main drives start-up in a fixed order, stepping the block's PreMode from attached to running: a
 * single-instance check, the shared block or a private stand-alone one, hardware parameters, the
 * sample path, the message window thread, the board port, the type check, the table grid,
 * identification, camera set-up and stored calibration. After that the read loop keeps the thread,
 * turning each idle or data frame into one FrameStep. It leaves only through LinkLost, which exits
 * the process. link_ reaches the port through publisher_'s serial ports, so the receiver view sees
 * the traffic.
 */
#include "comdriver/serial_driver.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "datafiles/standalone_config.h"
#include "datafiles/table_definition.h"
#include "engine/stored_calibration.h"
#include "link/board_command_letters.h"
#include "link/board_formats.h"
#include "shared/debug_log.h"

namespace wb::comdriver {

using namespace engine;  // the tracking engine this driver runs on
namespace {

// Fifty writes of ten bytes, 10 ms apart: 500 filler bytes over at least half a second.
constexpr size_t kLinkLostFillerWrites = 50;
constexpr uint32_t kLinkLostFillerPauseMs = 10;

}  // namespace

// link_ is built from publisher_.SerialPorts(), so publisher_ must stay declared before link_, and
// board_ after link_.
SerialDriver::SerialDriver(platform::Os& os, std::function<void()> messageWindow)
    : os_(os),
      publisher_(os),
      messageWindow_(std::move(messageWindow)),
      link_({publisher_.SerialPorts(), os.clock, os.diagnostics, os.sound}),
      board_(link_, {os.clock, os.diagnostics, os.notices, os.files}),
      targetReporter_(os.windows, os.screen) {}

SerialDriver::~SerialDriver() = default;

void SerialDriver::Beep(uint32_t frequencyHz, uint32_t durationMs) {
  // Silenced beeps take no time: unlike the USB driver's, they are not waits.
  if (hw_.beepOn != 0.0f) os_.sound.Beep(frequencyHz, durationMs);
}

void SerialDriver::SendByte(uint8_t byte) { link_.Write(byte); }

// Only a mapped block is shared. Any other outcome falls back to a private block and stand-alone
// mode, and only kNoMapping adds the extra log line.
void SerialDriver::AttachBlock() {
  const platform::OpenedBlock opened = os_.sharedMemory.OpenExisting(shared::kBlockName, shared::kBlockSize);
  if (opened.outcome == platform::OpenedBlock::Outcome::kMapped) {
    block_.emplace(opened.view);
    return;
  }
  // A block that exists but will not map gets only the stand-alone line.
  if (opened.outcome == platform::OpenedBlock::Outcome::kNoMapping) {
    LogDebug(os_.diagnostics, "Zelvo: can't open data file!");
  }
  privateBlock_ = std::make_unique<shared::PrivateBlock>();
  block_.emplace(privateBlock_->Memory());
  LogDebug(os_.diagnostics, "Zelvo stand alone running!");
  standAlone_ = true;
}

int SerialDriver::Main() {
  // A second copy returns 0 before touching the block.
  if (!os_.instanceLock.AcquireSingleInstance(shared::names::kSerialDriverMutex)) return 0;
  AttachBlock();
  publisher_.Attach(*block_, shared::view::Writer::kSerialDriver);
  shared::SharedBlock& block = *block_;
  block.SetPreMode(shared::PreMode::kBlockAttached);
  hw_ = datafiles::LoadHardwareParameters(datafiles::DriverVariant::kSerial, os_.files, os_.diagnostics, os_.notices,
                                          block);
  // The sample path can ask for a background detect; it goes out as one byte through SendByte.
  samplePath_ = std::make_unique<SamplePath>(
      SamplePathPorts{publisher_.Pointer(), os_.power, os_.clock, os_.diagnostics, os_.sound}, block,
      engine::SystemWake::kLeaveAlone, [this] { SendByte(link::command::kBackgroundDetect); });
  publisher_.WatchLight(&samplePath_->Abnormal());
  if (messageWindow_) os_.threads.Start("message window", messageWindow_);

  // A negative port means no receiver was found, so Main marks the block stopped and returns 0.
  if (link_.FindBoardPort() < 0) {
    block.SetPreMode(shared::PreMode::kStopped);
    return 0;
  }
  block.SetPreMode(shared::PreMode::kLinkOpen);
  Beep(800, 200);
  const std::optional<link::BoardFeatures> features = board_.CheckBoardType(block);
  if (!features) os_.processExit.Exit(0);  // its box and line are out
  features_ = *features;
  const datafiles::SampleGrid boardGrid{features_.uNodeCount, features_.vNodeCount, features_.uNodeStep,
                                        features_.vNodeStep};
  const datafiles::SampleGrid sampleGrid = datafiles::ReadTableDefinition(os_.files, os_.diagnostics, block, boardGrid);
  samplePath_->Tables().SetInverseGrid({sampleGrid.uNodeCount, sampleGrid.vNodeCount, sampleGrid.uNodeStep,
                                        sampleGrid.vNodeStep, features_.outlineDefault},
                                       os_.diagnostics);
  block.SetPreMode(shared::PreMode::kBoardAccepted);

  ReadIdentificationTwice();
  if (features_.usesDxCommands) {
    os_.clock.Sleep(100);
    board_.HoldBoard();
    board_.ConfigureCamera();
  }
  block.SetPreMode(shared::PreMode::kLoadingCalibration);
  if (standAlone_) {
    datafiles::ApplyStandaloneConfig(datafiles::DriverVariant::kSerial, os_.files, os_.diagnostics, block);
  }
  board_.HoldBoard();
  // With a calibration request pending, the targets are laid out now, and the first frame in
  // OnTracking then starts the run; otherwise the stored calibration is loaded.
  if (block.CalibF() != 0) {
    // The first frame starts the calibration run.
    LayoutTargets(samplePath_->Grid(), block, os_.screen, os_.diagnostics, hw_.spX, hw_.spY);
  } else {
    LoadCalibration();
  }

  block.SetPreMode(shared::PreMode::kRunning);
  board_.RunBoard();
  LogDebug(os_.diagnostics, "System running ......");
  Beep(1000, 150);
  // ReadLoop never returns, so Main needs no final return.
  ReadLoop();
}

void SerialDriver::ReadIdentificationTwice() {
  shared::SharedBlock& block = *block_;
  link::IdentificationBytes answer{};
  // The second read runs only when the first did not return 1.
  if (board_.ReadIdentification(answer) == 1 || board_.ReadIdentification(answer) == 1) {
    block.SetBoardPresentByte(answer[0]);  // a 0 stays 0: the serial driver has no stand-in value
    block.SetBoardIdBytes(
        std::span<const uint8_t, shared::kBoardIdByteCount>(answer.data() + 1, shared::kBoardIdByteCount));
    identificationByte_ = answer[0];
    Beep(800, 200);
  } else {
    LogDebug(os_.diagnostics, "DownE4 error!");
    // 255 marks a failed identification; IdleFrame and DataFrame rewrite identificationByte_ into
    // the block on every frame.
    block.SetBoardPresentByte(255);
    identificationByte_ = 255;
    Beep(300, 500);
  }
  // Runs in both cases; after a failure it shows whatever the zero-initialised answer holds.
  LogDebug(os_.diagnostics, "ENC=%2x %2x %2x %2x %2x %2x %2x %2x %2x %2x dG=%2x dR=%2x dC=%2x", answer[0], answer[1],
           answer[2], answer[3], answer[4], answer[5], answer[6], answer[7], answer[8], answer[9], answer[10],
           answer[11], answer[12]);
}

void SerialDriver::LoadCalibration() {
  StoredCalibrationStyle style{[this](uint32_t hz, uint32_t ms) { Beep(hz, ms); },
                               /*beepBeforeTables=*/false,
                               /*beepWhenOutlineTaken=*/false,
                               /*settleAfterOutlineMs=*/500,
                               hw_.spX,
                               hw_.spY};
  // Publishes the grid and tables to the receiver view after they are built or found unusable.
  style.tablesChanged = [this](bool built) {
    publisher_.TablesChanged(samplePath_->Grid(), samplePath_->Tables(), built);
  };
  LoadStoredCalibration(board_, features_, *samplePath_, *block_, {os_.clock, os_.diagnostics, os_.screen}, style);
}

// Every single-byte read, successful or not, uses up one retry. Example: count 10 with the first
// read returning 7 needs three more reads; if all ten bytes are missing, ten of the 52 retries are
// spent just on bytes that do arrive.
bool SerialDriver::CompleteRead(uint8_t* buffer, size_t count) {
  size_t got = static_cast<size_t>(link_.Read(buffer, count));
  for (int retry = 0; got < count; ++retry) {
    if (retry == kLinkRetries) return false;
    os_.clock.Sleep(1);
    got += static_cast<size_t>(link_.Read(buffer + got, 1));
  }
  return true;
}

void SerialDriver::ReadLoop() {
  for (;;) {
    uint8_t first = 0;
    if (!CompleteRead(&first, 1)) LinkLost();
    // An idle frame carries no body; a data frame's ten bytes must all arrive, or the link counts
    // as lost.
    if (first == kIdleFrame) {
      IdleFrame();
    } else if (first == kDataFrame) {
      std::array<uint8_t, kDataFrameBody> body{};
      if (!CompleteRead(body.data(), body.size())) LinkLost();
      DataFrame(body);
    }
    // Any other byte is noise between frames.
  }
}

void SerialDriver::IdleFrame() {
  samplePath_->CountSample();
  FrameStep(/*usableSample=*/false);
  block_->SetBoardPresentByte(identificationByte_);
  // Command requests from the block are served only on idle frames.
  ServeCommandRequest();
}

void SerialDriver::DataFrame(const std::array<uint8_t, kDataFrameBody>& body) {
  samplePath_->CountSample();
  const link::SampleWords words = link::UnmaskSampleWords(body[0], body[1], body[2], body[3]);
  // The light byte sits at body offset 8, after the four sample-word bytes.
  FrameStep(IntakeFilter(words.x * link::kUPerXWord, words.y * link::kVPerYWord, body[kFrameLightByte]));
  block_->SetBoardPresentByte(identificationByte_);
}

void SerialDriver::ServeCommandRequest() {
  shared::SharedBlock& block = *block_;
  const int32_t request = block.CommandRequest();
  // A request of 0 means none is pending; any other value is cleared after serving.
  if (request == 0) return;
  // Unknown codes are only cleared.
  if (const std::optional<uint8_t> requested = link::command::RequestedCommand(request)) SendByte(*requested);
  block.SetCommandRequest(shared::kRequestNone);
}

// While calibrating, the light byte is stored as is and both axes must lie strictly between 10 and
// their maximum. Example: u=5, v=400 is rejected. While tracking, the sample needs a nonzero light
// byte, u above 1, both axes below their maximum, and a successful mapping.
bool SerialDriver::IntakeFilter(double u, double v, uint8_t lightByte) {
  if (Calibrating()) {
    lightValue_ = lightByte;
    if (u >= kSerialMaxU || v >= kSerialMaxV || u <= 10 || v <= 10) return false;
    current_ = {u, v};
    return true;
  }
  if (lightByte != 0 && u < kSerialMaxU && v < kSerialMaxV && u > 1) {
    current_ = {u, v};
    const std::optional<ScreenPoint> point = samplePath_->MapAccepted(u, v);
    if (point) {
      mapped_ = *point;
      lightValue_ = lightByte;
      return true;
    }
  }
  // Rejected frames are not logged (the USB driver's "->UVerr0" has no serial twin).
  lightValue_ = 0;
  return false;
}

// The block is marked stopped before the filler goes out. The port is closed only after all fifty
// writes.
void SerialDriver::LinkLost() {
  Beep(300, 300);
  LogDebug(os_.diagnostics, "COM port breaking");
  block_->SetPreMode(shared::PreMode::kStopped);
  // Ten 'o' per write, fifty writes: filler that ends whatever command the
  // board may still be collecting, should the line come back.
  uint8_t filler[10];
  std::fill(std::begin(filler), std::end(filler), link::command::kFiller);
  for (size_t write = 0; write < kLinkLostFillerWrites; ++write) {
    link_.Write(filler, sizeof filler);
    os_.clock.Sleep(kLinkLostFillerPauseMs);
  }
  link_.Close();
  os_.processExit.Exit(0);
  std::abort();  // not reached: the compiler does not see through the virtual Exit
}

}  // namespace wb::comdriver
