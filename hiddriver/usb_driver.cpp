/*
 * Runs the USB driver across the dialog thread, the start-up worker, the reader thread and the
 * calibration thread, which share the block, the link and two atomics. The dialog thread attaches
 * or creates the shared block, opens the board link, starts the send timer and starts the start-up
 * worker. That worker identifies the board and sets up the inverse grid. It then either loads the
 * stored calibration and switches to tracking, or, when CalibF is set, sets the board streaming
 * and returns in command mode. The reader passes each report to ReportIntake, but first starts the
 * calibration thread when CalibF is set and no command thread is busy. A worker sets
 * commandThreadBusy_ before it starts and clears it as its last step, so at most one of them talks
 * to the board.
 */
#include "hiddriver/usb_driver.h"

#include <algorithm>
#include <cstdlib>

#include "datafiles/standalone_config.h"
#include "datafiles/table_definition.h"
#include "engine/stored_calibration.h"
#include "link/board_command_letters.h"
#include "link/board_formats.h"
#include "shared/debug_log.h"

namespace wb::hiddriver {

using namespace engine;  // the tracking engine this driver runs on
namespace {

using platform::HidReport;
using shared::PreMode;
namespace offset = shared::offset;

// An identification byte of 0 is replaced by this value in boardPresentValue_, so reports after
// start-up write a nonzero BoardPresentByte, which OnDeviceChange needs to tell its board is still
// there.
constexpr uint8_t kBoardPresentWhenZero = 254;
constexpr uint32_t kRemovalRecheckMs = 200;

}  // namespace

// block_ starts on the private fallback block until AttachBlock replaces it. intake_ keeps
// references to board_, receive_, block_ and *samplePath_, so those are constructed before it.
// board_'s exit hook ends the process with code 0.
UsbDriver::UsbDriver(platform::Os& os)
    : os_(os),
      publisher_(os),
      block_(fallbackBlock_.Memory()),
      hw_(datafiles::DefaultHardwareParameters(datafiles::DriverVariant::kUsb)),
      link_(link::LinkPorts{publisher_.HidBus(), os.clock, os.threads, os.diagnostics}),
      board_(link_.Queue(), receive_, block_,
             link::UsbBoardPorts{os.clock, os.diagnostics, os.notices, [&os] { os.processExit.Exit(0); }}),
      samplePath_(std::make_unique<SamplePath>(
          SamplePathPorts{publisher_.Pointer(), os.power, os.clock, os.diagnostics, os.sound}, block_,
          engine::SystemWake::kKeepAwakeWhileWriting, [this] { board_.Send({link::command::kBackgroundDetect}); })),
      targetReporter_(os.windows, os.screen),
      intake_(board_, receive_, block_, *samplePath_, os.diagnostics, boardPresentValue_) {
  publisher_.WatchLight(&samplePath_->Abnormal());
}

UsbDriver::~UsbDriver() = default;

// With beeping off, the same duration still passes as a sleep, so the timing between steps is the
// same either way.
void UsbDriver::BeepOrWait(uint32_t frequencyHz, uint32_t durationMs) {
  if (hw_.beepOn != 0.0f) {
    os_.sound.Beep(frequencyHz, durationMs);
  } else {
    os_.clock.Sleep(durationMs);
  }
}

void UsbDriver::ResetBuffers() { board_.ResetBuffers(); }

// --- dialog thread ---------------------------------------------------------------

void UsbDriver::AttachBlock() {
  // On a mapped block the driver shares it and is not stand-alone; every other outcome falls
  // through to the stand-alone path below.
  const platform::OpenedBlock opened = os_.sharedMemory.OpenExisting(shared::kBlockName, shared::kBlockSize);
  switch (opened.outcome) {
    case platform::OpenedBlock::Outcome::kMapped:
      LogDebug(os_.diagnostics, "USB: Data file ok.");
      block_ = shared::SharedBlock(opened.view);
      standAlone_ = false;
      return;
    case platform::OpenedBlock::Outcome::kNoMapping:
      LogDebug(os_.diagnostics, "Hevrin: can't open data file!");
      // The map step still runs, without a mapping, and fails too.
      LogDebug(os_.diagnostics, "Hevrin: lpShare=NULL");
      break;
    case platform::OpenedBlock::Outcome::kNoView: LogDebug(os_.diagnostics, "Hevrin: lpShare=NULL"); break;
  }
  // Stand-alone later makes StartupWorker apply the stand-alone config and makes CalibrationRun
  // always open the target window.
  BeepOrWait(300, 800);
  LogDebug(os_.diagnostics, "ZelvoHID running stand alone!");
  const std::span<std::byte> memory =
      os_.sharedMemory.Create(shared::kBlockName, shared::kBlockSize, shared::kBlockProtection);
  // Without any mapping the driver still runs, on a block of its own.
  block_ = shared::SharedBlock(memory.size() == shared::kBlockSize ? memory : fallbackBlock_.Memory());
  standAlone_ = true;
}

void UsbDriver::InitDialog() {
  // Command mode is set before the link opens, so replies during start-up collect in the
  // ReceiveBuffer.
  intakeMode_.store(static_cast<int32_t>(IntakeMode::kCommand));
  ResetBuffers();
  AttachBlock();
  publisher_.Attach(block_, shared::view::Writer::kUsbDriver);
  block_.SetPreMode(PreMode::kBlockAttached);
  Connect();
}

void UsbDriver::Connect() {
  // This replaces the default parameters set by the constructor, now that the block is attached.
  hw_ = datafiles::LoadHardwareParameters(datafiles::DriverVariant::kUsb, os_.files, os_.diagnostics, os_.notices,
                                          block_);
  os_.clock.Sleep(200);
  link_.CloseBoardLink();
  os_.clock.Sleep(200);

  // Device notices are asked for whether or not a board is found.
  os_.uiLoop.RegisterHidDeviceNotices();
  const link::UsbDeviceId extra{static_cast<uint16_t>(hw_.vendorId), static_cast<uint16_t>(hw_.productId)};
  // Each report, or a failed read as null, reaches OnInputReport on the reader thread; the extra
  // vendor and product IDs come from the loaded parameters.
  if (link_.StartLink([this](const HidReport* report) { OnInputReport(report); }, extra) != 0) {
    // StopRoutine never returns, so the lines below run only when the link started.
    block_.SetDriverLiveness(-1);
    StopRoutine();
  }
  block_.SetDriverLiveness(1);
  os_.uiLoop.SetTimer(kSendTimerId, link::UsbLink::kSendTickMs);
  LogDebug(os_.diagnostics, "Connected!");
  block_.SetPreMode(PreMode::kLinkOpen);

  os_.clock.Sleep(500);
  // Busy is set before the worker starts, so a report arriving meanwhile cannot start a
  // calibration run while start-up is talking to the board.
  commandThreadBusy_.store(true);
  os_.threads.Start("startup", [this] { StartupWorker(); });
}

void UsbDriver::RunMessageLoop() {
  os_.uiLoop.Run([this](const platform::UiEvent& event) { OnUiEvent(event); });
}

void UsbDriver::OnUiEvent(const platform::UiEvent& event) {
  switch (event.kind) {
    case platform::UiEvent::Kind::kTimer:
      if (event.timerId == kSendTimerId) link_.SendTick();
      return;
    case platform::UiEvent::Kind::kDeviceChange: OnDeviceChange(event.eventCode, event.deviceType); return;
    case platform::UiEvent::Kind::kCloseRequest: StopRoutine();
    case platform::UiEvent::Kind::kPowerBroadcast: return;  // the driver leaves suspend and resume to the supervisor
  }
}

void UsbDriver::OnDeviceChange(uint32_t eventCode, uint32_t deviceType) {
  if (deviceType != platform::kDeviceTypeInterface) return;
  switch (eventCode) {
    case platform::kDeviceQueryChangeConfig: LogDebug(os_.diagnostics, "Querychangeconfig"); return;
    case platform::kDeviceRemovePending: LogDebug(os_.diagnostics, "Remove pending"); return;
    case platform::kDeviceRemoveComplete:
      // Any report rewrites the byte; if none came, our board is the one gone.
      block_.SetBoardPresentByte(0);
      // If another device was removed, this board's reports keep arriving during the wait and
      // restore the byte, so the driver carries on.
      os_.clock.Sleep(kRemovalRecheckMs);
      if (block_.BoardPresentByte() != 0) return;
      block_.SetPreMode(PreMode::kStopped);
      // Only this thread drains the queue, so the wait for it runs elsewhere.
      os_.threads.Start("removal", [this] {
        board_.ResetSequence();
        os_.processExit.Exit(0);
      });
      return;
    case platform::kDeviceTypeSpecific: LogDebug(os_.diagnostics, "DeviceTypeSpecific"); return;
    case platform::kDeviceUserDefined: LogDebug(os_.diagnostics, "Userdefined"); return;
    default: return;
  }
}

// Marks the driver dead and the board absent, stops the send timer and the link, then ends the
// process with code 0.
void UsbDriver::StopRoutine() {
  block_.SetDriverLiveness(-1);
  block_.SetBoardPresentByte(0);
  BeepOrWait(300, 300);
  block_.SetPreMode(PreMode::kStopped);
  os_.uiLoop.KillTimer(kSendTimerId);
  link_.CloseBoardLink();
  LogDebug(os_.diagnostics, "ZelvoHID Exit");
  os_.processExit.Exit(0);
  std::abort();  // Exit does not return
}

// --- start-up worker -----------------------------------------------------------------

void UsbDriver::StartupWorker() {
  // Start-up begins from empty buffers in command mode, so the type check reads only fresh
  // replies.
  ResetBuffers();
  intakeMode_.store(static_cast<int32_t>(IntakeMode::kCommand));
  board_.ResetSequence();

  // A board that does not answer gets a reset and one more try; a refused
  // answer ends the driver at once.
  link::TypeAnswer answer = board_.CheckBoardType(features_);
  if (answer == link::TypeAnswer::kNone) {
    board_.ResetSequence();
    answer = board_.CheckBoardType(features_);
    if (answer == link::TypeAnswer::kNone) {
      LogDebug(os_.diagnostics, "ZelvoHID Exit");
      os_.processExit.Exit(0);
    }
  }
  if (answer == link::TypeAnswer::kRefused) os_.processExit.Exit(0);
  block_.SetPreMode(PreMode::kBoardAccepted);

  // The board's node counts and steps are passed in, and the returned grid, with the board's
  // default outline, sets the inverse grid.
  const datafiles::SampleGrid grid = datafiles::ReadTableDefinition(
      os_.files, os_.diagnostics, block_,
      {features_.uNodeCount, features_.vNodeCount, features_.uNodeStep, features_.vNodeStep});
  samplePath_->Tables().SetInverseGrid(
      {grid.uNodeCount, grid.vNodeCount, grid.uNodeStep, grid.vNodeStep, features_.outlineDefault}, os_.diagnostics);

  LogDebug(os_.diagnostics, "DownE4");
  link::IdentificationBytes identification{};
  board_.ReadIdentification(identification);
  // Identification byte 0 becomes the present byte; the next kBoardIdByteCount bytes become the
  // board ID.
  block_.SetBoardIdBytes(
      std::span<const uint8_t, shared::kBoardIdByteCount>(identification.data() + 1, shared::kBoardIdByteCount));
  block_.SetBoardPresentByte(identification[0]);
  if (identification[0] == 0) {
    boardPresentValue_.store(kBoardPresentWhenZero);
    LogDebug(os_.diagnostics, "E[0]==0! =================");
  } else {
    boardPresentValue_.store(identification[0]);
  }
  BeepOrWait(800, 200);

  // A board with usesDxCommands set is held before the calibration step.
  if (features_.usesDxCommands) {
    os_.clock.Sleep(100);
    board_.HoldBoard();
  }
  block_.SetPreMode(PreMode::kLoadingCalibration);

  if (standAlone_) {
    datafiles::ApplyStandaloneConfig(datafiles::DriverVariant::kUsb, os_.files, os_.diagnostics, block_);
  }
  if (block_.CalibF() != 0) {
    // The next input report starts the calibration run. A held board sends
    // no reports at all, so it is set streaming first.
    board_.RunBoard();
    commandThreadBusy_.store(false);
    return;
  }
  // Without a request, the stored calibration is loaded, and only then does the board stream and
  // do reports count as pen samples.
  LoadCalibrationFromBoard();

  board_.RunBoard();
  LogDebug(os_.diagnostics, "System running ......");
  BeepOrWait(1000, 100);
  intakeMode_.store(static_cast<int32_t>(IntakeMode::kTracking));
  block_.SetPreMode(PreMode::kRunning);
  commandThreadBusy_.store(false);
}

link::OutlineTables UsbDriver::ComputedOutline() {
  link::OutlineTables outline;
  outline.upper = samplePath_->Tables().UpperOutline();
  outline.lower = samplePath_->Tables().LowerOutline();
  return outline;
}

void UsbDriver::LoadCalibrationFromBoard() {
  StoredCalibrationStyle style{[this](uint32_t hz, uint32_t ms) { BeepOrWait(hz, ms); },
                               /*beepBeforeTables=*/true,
                               /*beepWhenOutlineTaken=*/true,
                               /*settleAfterOutlineMs=*/0,
                               hw_.spX,
                               hw_.spY};
  // The publisher gets the current grid and tables each time they change; built is passed through
  // as it comes.
  style.tablesChanged = [this](bool built) {
    publisher_.TablesChanged(samplePath_->Grid(), samplePath_->Tables(), built);
  };
  LoadStoredCalibration(board_, features_, *samplePath_, block_, {os_.clock, os_.diagnostics, os_.screen}, style);
}

// --- reader thread ---------------------------------------------------------------------

void UsbDriver::OnInputReport(const HidReport* report) {
  // This check comes before the null test, so a failed read while a request waits starts the run
  // instead of stopping the driver; the report itself is dropped.
  if (block_.CalibF() != 0 && !commandThreadBusy_.load()) {
    StartCalibration();
    return;
  }
  // StopRoutine never returns, so the report is dereferenced only when it is not null.
  if (!report) StopRoutine();
  intake_.Take(*report, Mode());
}

void UsbDriver::StartCalibration() {
  intakeMode_.store(static_cast<int32_t>(IntakeMode::kCommand));
  LogDebug(os_.diagnostics, "Stop running");
  publisher_.CalibrationRequestTaken(block_.RefNx(), block_.RefNy(), block_.SideSpace());
  block_.SetPreMode(PreMode::kCalibrating);
  // CalibF is cleared and busy is set before the thread starts, so later reports cannot start a
  // second run.
  block_.SetCalibF(0);
  LogDebug(os_.diagnostics, "Calibrate a ------------------------\n");
  ResetBuffers();
  commandThreadBusy_.store(true);
  os_.threads.Start("calibration", [this] { CalibrationRun(); });
}

// --- calibration run -------------------------------------------------------------------

void UsbDriver::CaptureTarget(const CalibrationTarget& target) {
  BeepOrWait(800, 200);
  targetReporter_.Report(static_cast<uintptr_t>(target.x), target.y);
  targetReporter_.ShowTarget(target);
  ResetBuffers();

  double u = 0;
  double v = 0;
  // The pen must be away (or unseen) before the capture starts.
  while (ReadStreamSample(board_, u, v) == 1) {
  }
  // Any 0 result restarts the capture, so the stored samples come from one unbroken stretch of
  // lit, in-range records until it is full.
  TargetCapture capture;
  while (!capture.Full()) {
    // This is renewed on every pass, because the capture loops for as long as no usable samples
    // arrive.
    os_.power.SetThreadExecutionState(platform::kEsSystemRequired);
    if (ReadStreamSample(board_, u, v) == 1) {
      capture.Store(u, v);
    } else {
      capture.Restart();
    }
  }
  // The capture's mean u and v become this target's node in the reference grid.
  samplePath_->Grid().Ul[target.index] = capture.MeanU();
  samplePath_->Grid().Vl[target.index] = capture.MeanV();

  targetReporter_.MarkCaptured(target);
  BeepOrWait(500, 200);
}

void UsbDriver::CalibrationRun() {
  ReferenceGrid& grid = samplePath_->Grid();
  LayoutTargets(grid, block_, os_.screen, os_.diagnostics, hw_.spX, hw_.spY);
  targetReporter_.Open(hw_.dotOn != 0 || standAlone_);
  targetReporter_.Report(shared::kCalRunStarted, 0);
  LogDebug(os_.diagnostics, "Start calibration  ------------ ");

  os_.power.SetThreadExecutionState(platform::kEsSystemRequired);
  // PrepareForCalibration ends with the board held, so RunBoard sets it streaming again before the
  // captures.
  PrepareForCalibration();
  os_.power.SetThreadExecutionState(platform::kEsSystemRequired);
  board_.RunBoard();

  // Each capture blocks until it is full, so FinishCalibrationRun is reached only after every
  // target has been captured.
  for (const CalibrationTarget& target : TargetsInOrder(grid)) CaptureTarget(target);
  const RunEndStyle style{
      .texts = kUsbRunEndTexts,
      .beep = [this](uint32_t hz, uint32_t ms) { BeepOrWait(hz, ms); },
      .endReportedAfterUpload = true,
      .uploadResultFormat = "UpCal =%d",
      .beepsAfterUploadAndTables = true,
      .keepsSystemAwake = true,
      .pauseAfterOutlineMs = 0,
      .reportsRunningBeforeRunning = false,
      .tablesBuilt = [this] { publisher_.TablesChanged(samplePath_->Grid(), samplePath_->Tables(), true); }};
  FinishCalibrationRun(board_, features_, *samplePath_, block_, targetReporter_,
                       {os_.clock, os_.diagnostics, os_.power}, style);
  // Tracking is set before busy clears, so the first report after the run is taken as a pen
  // sample.
  intakeMode_.store(static_cast<int32_t>(IntakeMode::kTracking));
  block_.SetPreMode(PreMode::kRunning);
  commandThreadBusy_.store(false);
}

// --- light detection -------------------------------------------------------------------

void UsbDriver::PrepareForCalibration() {
  // The board is held around each command step and again at the end, which leaves restarting it to
  // the caller.
  board_.HoldBoard();
  os_.clock.Sleep(200);
  if (features_.quickOpen) {
    LogDebug(os_.diagnostics, "QuickOpen =1 -- j");
    board_.Send({link::command::kQuickOpen, link::command::kQuickOpen});
  } else {
    LogDebug(os_.diagnostics, "QuickOpen =0");
    board_.HoldBoard();
    os_.clock.Sleep(100);
    board_.UploadOutline(link::DefaultOutline(features_.outlineDefault, 10), features_);
  }
  if (features_.sendSeven) {
    os_.clock.Sleep(200);
    board_.Send({link::command::kLightTestFollowUp});
  }
  os_.clock.Sleep(100);
  LogDebug(os_.diagnostics, "To detect light...");
  if (LightPresent()) {
    LogDebug(os_.diagnostics, "Light present!");
    board_.BackgroundDetect(features_);
  }
  board_.HoldBoard();
  board_.RestoreSensitivity(features_);
  os_.clock.Sleep(100);
}

bool UsbDriver::LightPresent() {
  // lightAssumedPresent skips the probe entirely.
  if (features_.lightAssumedPresent) return true;
  board_.RaiseSensitivity(features_);
  os_.clock.Sleep(100);
  // The buffers are emptied, the board streams for 500 ms, and then the next 50 bytes are awaited
  // and inspected.
  ResetBuffers();
  board_.RunBoard();
  os_.clock.Sleep(500);
  std::array<uint8_t, 50> stream{};
  board_.AwaitReply(static_cast<int32_t>(stream.size()));
  board_.TakeBytes(stream);
  // A board that sees nothing sends only no-light markers.
  if (std::any_of(stream.begin(), stream.end(), [](uint8_t byte) { return byte != link::kNoLightMarker; })) {
    LogDebug(os_.diagnostics, "Light detected!");
    return true;
  }
  return false;
}

// --- the program -------------------------------------------------------------------------

int RunUsbDriver(platform::Os& os) {
  // A second copy ends silently, without touching the block.
  if (!os.instanceLock.AcquireSingleInstance(shared::names::kHidDriverMutex)) return 0;
  UsbDriver driver(os);
  driver.InitDialog();
  driver.RunMessageLoop();
  return 0;
}

}  // namespace wb::hiddriver
