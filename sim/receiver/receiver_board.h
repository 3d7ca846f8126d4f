#pragma once
// The receiver's command state machine and sample stream, with no link and
// no clock of its own: bytes go in at a given time, the board's output comes
// out as whole pieces (a reply, a no-light marker, a sample record) that a
// framing turns into USB reports or serial bytes. Time is always passed in,
// so the same board runs under the simulation kernel and in real time.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/board_formats.h"
#include "sim/receiver/camera_model.h"
#include "sim/receiver/pen_script.h"

namespace wb::receiver {

using CalibrationBlockBytes = std::array<uint8_t, link::kCalibrationBlockBytes>;
using IdentificationBytes = std::array<uint8_t, link::kIdentificationBytes>;

// 255 filler bytes 'o' and their checksum 0xF4: a board never calibrated.
CalibrationBlockBytes BlankCalibrationBlock();
// The block a calibration of this camera on this layout would have stored:
// header, trunc(u * 65) and trunc(v * 65) words at the targets, filler, checksum.
CalibrationBlockBytes GridCalibrationBlock(const CameraModel& camera, int refNx, int refNy, int sideSpace);
// A plausible identification: fixed bytes 0..61 and a valid check word.
IdentificationBytes DefaultIdentification();

// Misbehaviour at chosen arrivals of one command: from the `firstArrival`-th
// to the `lastArrival`-th time the board receives it (counting from 1), so a
// fault can hit one exchange of a run and then heal.
struct CommandFault {
  enum class Kind {
    kSilent,   // no reply; a silent 'r' leaves the board held (its stream is the answer)
    kPartial,  // the reply is cut to `keepBytes`; after 'r', the stream stops after that many bytes
    kGarbage,  // a reply of the right length whose every byte is noise; after 'r', a stream of noise
    kUnplug,   // the receiver goes away as the command arrives
  };
  Kind kind = Kind::kSilent;
  uint8_t command = 0;
  size_t keepBytes = 0;
  uint32_t firstArrival = 1;
  uint32_t lastArrival = UINT32_MAX;

  // No reply to any arrival of `command`.
  static CommandFault SilentReplyTo(uint8_t command) { return {.kind = Kind::kSilent, .command = command}; }

  bool Covers(uint8_t byte, uint32_t arrival) const {
    return byte == command && arrival >= firstArrival && arrival <= lastArrival;
  }
};

// Misbehaviour on demand.
struct BoardFaults {
  std::optional<BoardTime> streamStopsAt{};           // from then on no sample is sent again
  bool garbageBetweenFrames = false;                  // a stray byte (neither 0xFE nor 0xFF) after every record
  bool wrongCalibrationChecksum = false;              // 'd' answers with byte 255 off by one
  std::optional<std::array<uint8_t, 4>> typeReply{};  // replaces the encoded type reply ('T')
  std::optional<BoardTime> removeAt{};                // the receiver is unplugged at this time
  bool ignoresHold = false;                           // keeps streaming after 'p'
  std::vector<CommandFault> commandFaults{};          // the first that covers an arrival applies
};

// One piece of board output, in the order it was produced.
struct Emission {
  enum class Kind { kReply, kNoLight, kSample, kGarbage };
  Kind kind = Kind::kReply;
  BoardTime at = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Emission&) const = default;
};

// Something the host did during a recorded run that the board cannot do
// itself: a harness replaying the recording does it when the board says.
struct HostStep {
  BoardTime at = 0;           // ms after the run's start
  size_t beforeEmission = 0;  // due before this emission of the run
  int refNx = 0;              // a calibration request for this grid
  int refNy = 0;
  int sideSpace = 0;
  bool operator==(const HostStep&) const = default;
};

// What a recorded board sent from one run command until it was held again.
struct RecordedRun {
  std::vector<Emission> emissions;  // `at`: ms after the run's start
  std::vector<HostStep> steps;
  std::optional<BoardTime> unplugAt;  // ms after the run's start
  // What was still on its way to the host when the board was held: sent at
  // once when the hold command comes.
  std::vector<Emission> inFlightAtHold;
};

// A recording's stream, sent in place of what the camera sees: the first
// run from the first run command that starts the board streaming, the
// second from the next, and so on; nothing once the runs are used up.
struct RecordedStream {
  std::vector<RecordedRun> runs;
  // The recording began while the driver tracked: its first run waits for
  // the run command after the driver asked for the stored calibration ('d'),
  // the one that starts tracking; before it the board streams no-light
  // markers, as a board that sees no pen.
  bool beganWhileTracking = false;
};

struct BoardConfig {
  link::BoardType type{0x41, 0x10, std::nullopt, link::TypeReplyForm::kComplement};
  IdentificationBytes identification = DefaultIdentification();
  CalibrationBlockBytes calibration = BlankCalibrationBlock();
  // nullopt: the camera a board of this type has (CameraForType), which
  // sees exactly what its grid covers.
  std::optional<CameraParameters> camera{};
  uint64_t noiseSeed = 1;
  double sampleRateHz = 100;
  size_t outlineFrameBytes = link::kOutlineFrameBytes;  // 646 behind a serial link
  BoardTime backgroundDetectMs = 1500;                  // inside the shortest wait a driver allows (2000 ms)
  BoardTime dataTimeoutMs = 1500;                       // an unfinished data block is dropped after this silence
  uint8_t penLightByte = 0x90;
  uint8_t strayLightByte = 0xE0;
  bool startStreaming = false;
  BoardFaults faults{};
  // Set: the board plays this recording instead of its camera and script.
  std::shared_ptr<const RecordedStream> recorded{};
};

// The camera of a board of this type, well aimed: its sensor spans the
// type's grid (nodes x steps per axis; where the two drivers' grids differ,
// the narrower, so the board fits whichever driver reads it), with the
// screen inside. An unlisted type gets the camera of type 0x41.
CameraParameters CameraForType(uint8_t type);
// The camera this board runs with: the configured one, else its type's.
CameraParameters CameraOf(const BoardConfig& config);

// A board as it leaves calibration: its stored block holds the grid its own
// camera sees for these targets.
BoardConfig CalibratedBoardConfig(int refNx = 4, int refNy = 3, int sideSpace = 5);

// A command as the board received it: the time of its command byte and the
// bytes that belong to it ('v' block, 'g' frame, 'c' register and value, '8'
// argument, the filler after 'R'). A run of filler 'o' outside 'R' is one
// record with command 'o'; any other unknown byte is a record of its own.
struct CommandRecord {
  BoardTime at = 0;
  uint8_t command = 0;
  std::vector<uint8_t> data;
};

struct StoredOutline {
  std::array<uint8_t, link::kOutlineWords> lower{};
  std::array<uint8_t, link::kOutlineWords> upper{};
};

class ReceiverBoard {
 public:
  explicit ReceiverBoard(BoardConfig config = {});

  // How a recorded run goes on after a host step: at once (a harness that
  // does the step inside the listener, as the simulation does), or only
  // once HostStepDone says the step is done. A harness in real time needs
  // the second: the recorded driver saw the step before the emissions that
  // follow it, and a run that kept playing would send them first.
  enum class HostStepPacing { kImmediate, kAwaitDone };
  // Told of each host step of a recorded run when it falls due.
  void SetHostStepListener(std::function<void(const HostStep&)> listener,
                           HostStepPacing pacing = HostStepPacing::kImmediate) {
    hostSteps_ = std::move(listener);
    hostStepPacing_ = pacing;
  }
  // The run stands still from its host step until now; it then goes on with
  // the rest at their recorded distances from the step.
  void HostStepDone(BoardTime now);
  bool AwaitingHostStep() const { return hostStepAt_.has_value(); }
  // The pen script; its times count from `origin` on the board's clock.
  void SetScript(PenTimeline script, BoardTime origin = 0);
  void SetStrayLight(std::optional<ScreenPoint> where) { strayLight_ = where; }

  // Bytes from the host at time `now` (never earlier than a previous call).
  void Receive(BoardTime now, std::span<const uint8_t> bytes);
  // Produces whatever falls due up to `now`: samples, the end of a
  // background detect, script events.
  void Advance(BoardTime now);
  // When Advance next has something to do; nullopt when nothing is pending.
  std::optional<BoardTime> NextEventAt() const;
  std::vector<Emission> TakeOutput();
  bool Removed() const { return removed_; }
  // A recorded stream has had every run started and played to its end.
  bool RecordingPlayed() const;

  // Inspection for tests and the log.
  const BoardConfig& Config() const { return config_; }
  const std::vector<CommandRecord>& Commands() const { return commands_; }
  // Drops the command log but its last record, which may still collect bytes.
  void ForgetCommands();
  bool Streaming() const { return streaming_; }
  bool HighSensitivity() const { return highSensitivity_; }
  const CalibrationBlockBytes& StoredCalibration() const { return calibration_; }
  const std::optional<StoredOutline>& Outline() const { return outline_; }
  const std::map<uint8_t, uint16_t>& CameraRegisters() const { return registers_; }
  std::optional<ScreenPoint> StrayLight() const { return strayLight_; }
  CameraModel& Camera() { return camera_; }

 private:
  enum class Expect { kCommand, kUploadBlock, kOutlineFrame, kRegister, kSensitivity };

  void Command(BoardTime now, uint8_t byte);
  void Data(BoardTime now, uint8_t byte);
  void FinishData(BoardTime now);
  void Reply(BoardTime now, uint8_t command, std::vector<uint8_t> bytes);
  void EmitSample(BoardTime at);
  void ApplyScriptEvents(BoardTime now);
  // The fault that covers this arrival of `byte`, counting it.
  std::optional<CommandFault> ArrivalFault(uint8_t byte);
  BoardTime SampleTime(uint64_t index) const;
  bool StreamStopped(BoardTime at) const;
  void StartRecordedRun(BoardTime now);
  void PlayRecorded(BoardTime now);
  std::optional<BoardTime> NextRecordedAt() const;

  BoardConfig config_;
  CameraModel camera_;
  PenTimeline script_;
  BoardTime scriptOrigin_ = 0;
  size_t nextStrayEvent_ = 0;

  bool streaming_ = false;
  bool highSensitivity_ = false;
  bool removed_ = false;
  bool inFillerRun_ = false;  // the last byte was 'R' or filler 'o'
  BoardTime lastInput_ = 0;
  BoardTime now_ = 0;

  // Sample clock: sample k of the current run falls at streamStart + k * period.
  BoardTime streamStart_ = 0;
  uint64_t nextSample_ = 1;
  uint8_t sequence_ = 0;
  std::optional<size_t> runBytesLeft_;  // a cut stream: what may still go out
  bool garbageRun_ = false;             // a stream of noise

  Expect expect_ = Expect::kCommand;
  size_t expectBytes_ = 0;
  std::vector<uint8_t> data_;
  BoardTime dataSince_ = 0;

  std::optional<ScreenPoint> strayLight_;
  std::optional<BoardTime> backgroundDetectEndsAt_;

  CalibrationBlockBytes calibration_;
  std::optional<StoredOutline> outline_;
  std::map<uint8_t, uint16_t> registers_;
  std::vector<CommandRecord> commands_;
  std::map<uint8_t, uint32_t> arrivals_;         // how often each command came
  std::map<uint8_t, CommandFault> replyFaults_;  // the fault on the reply to each command's latest arrival
  std::vector<Emission> output_;

  // A recorded stream's play: the run being played and how far.
  size_t runsStarted_ = 0;
  const RecordedRun* run_ = nullptr;
  BoardTime runStart_ = 0;
  size_t nextEmission_ = 0;
  size_t nextStep_ = 0;
  bool calibrationAsked_ = false;  // 'd' came
  bool darkRun_ = false;           // streaming no-light markers before the recording's first run
  std::function<void(const HostStep&)> hostSteps_;
  HostStepPacing hostStepPacing_ = HostStepPacing::kImmediate;
  std::optional<BoardTime> hostStepAt_;  // when the step the run waits on fell due
};

}  // namespace wb::receiver
