/*
 * Turns the receiver model's argument list into a ToolOptions, reading every file the arguments
 * name along the way. Arguments are taken as name/value pairs in one pass: board options write
 * into options.board, while --sub-version and --calibration-grid are held until the type and
 * camera are final. After the pass a --replay recording is loaded and checked against the chosen
 * mode, --where skips the mode checks, and the mode checks run. A replay then replaces the whole
 * board config; otherwise the held options are applied. Every error returns no options, only a
 * message.
 */
#include "tools/receiver_model/tool_options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/loopback/loopback_wire.h"
#include "sim/receiver/board_faults.h"
#include "sim/receiver/replay.h"
#include "tools/receiver_model/loopback_board.h"

namespace wb::receiver::tool {
namespace {

// The whole text must be consumed, so "12x" fails at the 'x'; a leading '-' is refused because
// strtoul would turn it into a large unsigned value.
bool ParseNumber(const std::string& text, int base, unsigned long max, unsigned long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, base);
  return *end == '\0' && value <= max && text[0] != '-';
}

// Binary mode keeps the bytes as they are, which the 256-byte calibration block and recordings
// need; an empty file succeeds with empty content.
bool ReadFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The options that make sense only in one of the two modes.
std::string CheckModeOptions(const ToolOptions& options) {
  // Each --pty-link adds a serial entry to loopbackBoards, so this count against the list's size
  // tells how many serial and USB boards were asked for.
  const auto serialBoards =
      std::count_if(options.loopbackBoards.begin(), options.loopbackBoards.end(),
                    [](const auto& board) { return board.kind == LoopbackBoardOption::Kind::kSerial; });
  if (serialBoards > 1) return "--pty-link PATH may be given once";
  // Without --loopback the tool is in serial mode: the one pty board only, no USB boards and no
  // control FIFO. For example, --pty-link a --usb-board X gives 1 serial board of 2, so the USB
  // check fails.
  if (!options.loopbackPort) {
    if (options.ptyLink.empty()) return "--pty-link PATH is required";
    if (serialBoards != static_cast<long>(options.loopbackBoards.size())) return "--usb-board needs --loopback PORT";
    if (!options.controlPath.empty()) return "--control needs --loopback PORT";
    return "";
  }
  // In loopback mode the pty is optional, but at least one board of either kind must be listed.
  if (options.loopbackBoards.empty()) return "--loopback needs a --usb-board or a --pty-link";
  return "";
}

}  // namespace

const char* UsageText() {
  return "usage: receiver-model --pty-link PATH [options]\n"
         "       receiver-model --loopback PORT [--usb-board ID]... [--pty-link PATH] [--control FIFO] [options]\n"
         "Serves a pseudo-terminal as a whiteboard receiver on a serial line (38400 8N1,\n"
         "raw). Runs until killed (SIGINT, SIGTERM) or until the pen script unplugs it.\n"
         "Under Wine, --pty-link $WINEPREFIX/dosdevices/com5 makes COM5 the receiver.\n"
         "\n"
         "With --loopback it serves the loopback wire (docs/loopback.md) on 127.0.0.1\n"
         "instead, for the programs of the windows-loopback build: every --usb-board is\n"
         "a USB-HID receiver (listed as USB ID and HID usb-N VID PID 0100), and the\n"
         "--pty-link board a serial receiver behind a USB-to-UART bridge (listed as\n"
         "USB\\VID_10C4&PID_EA60\\0001 while it serves the pty). Boards are numbered\n"
         "from 1 in the order given and all start plugged in; the unplug:MS fault and a\n"
         "script's unplug only unplug the board, and times count from each plug-in.\n"
         "\n"
         "  --pty-link PATH          make PATH a symbolic link to the pty's device\n"
         "  --loopback PORT          serve the loopback wire on 127.0.0.1:PORT; 0 picks a\n"
         "                           free port, env takes WB_LOOPBACK_PORT (default 47810).\n"
         "                           The port served is printed on standard error as\n"
         "                           \"receiver-model: loopback on 127.0.0.1:PORT\"\n"
         "  --usb-board ID           a USB-HID receiver with this instance identifier,\n"
         "                           USB\\VID_hhhh&PID_hhhh\\...; repeatable\n"
         "  --control FIFO           create FIFO and take lines from it while running:\n"
         "                             unplug N   N leaves the list, its connections close,\n"
         "                                        watchers get REMOVAL\n"
         "                             plug N     a fresh board N, listed; watchers get ARRIVAL\n"
         "                             silence N  N sends nothing from now on\n"
         "                             resume N   N sends again\n"
         "                             script N FILE  N runs this pen script from now on\n"
         "                             stepped N  N's replay goes on after the calibration\n"
         "                                        request it announced (see --replay)\n"
         "  --type HEX               board type byte (default 41)\n"
         "  --version HEX            version byte of the type reply (default 10)\n"
         "  --sub-version HEX        answer the type in the sum form with this sub-version\n"
         "                           (default: the complement form)\n"
         "  --calibration FILE       the stored 256-byte calibration block (binary)\n"
         "  --calibration-grid NX,NY,SIDESPACE\n"
         "                           store the block a calibration of the model camera gives\n"
         "                           (default: a blank block, 255 x 'o' and its checksum)\n"
         "  --pen-script FILE        timed pen actions (format in sim/receiver/pen_script.h;\n"
         "                           examples in tools/receiver_model/scripts)\n"
         "  --fault NAME             misbehave; repeatable. Names:\n"
         "                             no-reply[:C] partial:C:N stream-stops:MS garbage\n"
         "                             bad-checksum unlisted-type malformed-type unplug:MS\n"
         "                             ignore-hold garbage:C unplug-on:C\n"
         "                           C may name its arrivals: C@N (the N-th only) or C@N-M,\n"
         "                           after which the board behaves again\n"
         "  --rate HZ                samples per second while streaming (default 100)\n"
         "  --seed N                 camera noise seed (default 1)\n"
         "  --camera KIND            aimed: the camera of the board's type, its view inside\n"
         "                           the type's grid (default); beyond-grid: a 1024 x 768\n"
         "                           camera whose view of the screen reaches below the\n"
         "                           600 rows of a type 0x41 grid\n"
         "  --log FILE               every command received, with its time\n"
         "  --where X,Y              print where the board's camera puts screen pixel (X, Y),\n"
         "                           as \"u v\" in camera units without noise, and end\n"
         "  --replay FILE            serve a recording (docs/recording.md) as the same board:\n"
         "                           its identity, replies, stored calibration and stream at\n"
         "                           the recorded times; the board options above are not\n"
         "                           used. A USB recording needs --loopback (its board is\n"
         "                           listed with the recorded vendor and product unless a\n"
         "                           --usb-board is given), a serial one --pty-link. Its\n"
         "                           calibration requests are printed on standard error as\n"
         "                           \"receiver-model: replay: calibrate NX NY SIDESPACE\";\n"
         "                           with --control the board then waits for \"stepped N\"\n"
         "                           on the FIFO (the request is in place) before it sends\n"
         "                           what the recorded driver received after it\n"
         "  --help                   this text\n";
}

// Each name takes exactly one value, so an iteration consumes two arguments. A value that fails
// its check, such as --rate 0 or --type ZZ, falls through to the final else and is reported with
// its name.
ParsedOptions ParseToolOptions(const std::vector<std::string>& args, const char* portVariable) {
  ToolOptions options;
  std::optional<std::string> calibrationGrid;
  std::optional<unsigned long> subVersion;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // Help ends parsing at once: later arguments, even bad ones, are never looked at and no mode
    // checks run.
    if (name == "--help" || name == "-h") {
      options.help = true;
      return {options, ""};
    }
    // A trailing name with no value is reported this way even when the name itself is unknown.
    if (i + 1 >= args.size()) return {std::nullopt, "missing value after " + name};
    const std::string& value = args[++i];
    unsigned long number = 0;
    std::string error;
    if (name == "--pty-link") {
      options.ptyLink = value;
      options.loopbackBoards.push_back({LoopbackBoardOption::Kind::kSerial, ""});
    } else if (name == "--loopback" && value == "env") {
      // The port comes from portVariable, the caller's copy of WB_LOOPBACK_PORT, as
      // PortFromVariable reads it; a --loopback value that is neither env nor a number up to 65535
      // ends in the final else.
      options.loopbackPort = platform::loopback::PortFromVariable(portVariable);
    } else if (name == "--loopback" && ParseNumber(value, 10, 65535, number)) {
      options.loopbackPort = static_cast<uint16_t>(number);
    } else if (name == "--usb-board" && ParseUsbInstanceId(value)) {
      options.loopbackBoards.push_back({LoopbackBoardOption::Kind::kUsb, value});
    } else if (name == "--control") {
      options.controlPath = value;
    } else if (name == "--type" && ParseNumber(value, 16, 255, number)) {
      options.board.type.type = static_cast<uint8_t>(number);
    } else if (name == "--version" && ParseNumber(value, 16, 255, number)) {
      options.board.type.version = static_cast<uint8_t>(number);
    } else if (name == "--sub-version" && ParseNumber(value, 16, 255, number)) {
      subVersion = number;
    } else if (name == "--calibration") {
      std::string content;
      if (!ReadFile(value, content)) return {std::nullopt, "cannot read " + value};
      // Exactly kCalibrationBlockBytes are required, so the copy below rewrites the board's block
      // from its start to its end.
      if (content.size() != link::kCalibrationBlockBytes) {
        return {std::nullopt, value + ": a calibration block has 256 bytes, not " + std::to_string(content.size())};
      }
      std::copy(content.begin(), content.end(), options.board.calibration.begin());
    } else if (name == "--calibration-grid") {
      calibrationGrid = value;
    } else if (name == "--pen-script") {
      std::string content;
      if (!ReadFile(value, content)) return {std::nullopt, "cannot read " + value};
      // The script is parsed here, so a bad script stops the tool before any link is served.
      ParsedScript parsed = ParsePenScript(content);
      if (!parsed.timeline) return {std::nullopt, value + ": " + parsed.error};
      options.script = std::move(parsed.timeline);
    } else if (name == "--fault") {
      // ApplyFault writes into options.board; when --replay is also given, that config is replaced
      // later and these faults no longer apply.
      if (!ApplyFault(value, options.board, error)) return {std::nullopt, error};
    } else if (name == "--rate" && ParseNumber(value, 10, 1000, number) && number > 0) {
      options.board.sampleRateHz = static_cast<double>(number);
    } else if (name == "--seed" && ParseNumber(value, 10, 0xFFFFFFFFul, number)) {
      options.board.noiseSeed = number;
    } else if (name == "--camera" && (value == "aimed" || value == "beyond-grid")) {
      // aimed keeps the camera already in options.board. --calibration-grid is applied after the
      // loop, so it uses this camera whichever order the two arguments come in.
      if (value == "beyond-grid") options.board.camera = BeyondGridCamera();
    } else if (name == "--log") {
      options.logPath = value;
    } else if (name == "--replay") {
      options.replayPath = value;
    } else if (name == "--where") {
      double x = 0, y = 0;
      char comma = 0;
      std::istringstream in(value);
      // For example, "640,480" gives (640, 480), while "640 480" fails because the comma slot
      // takes the '4'.
      if (!(in >> x >> comma >> y) || comma != ',') return {std::nullopt, "--where takes X,Y"};
      options.where = std::pair{x, y};
    } else {
      return {std::nullopt, "cannot use " + name + " " + value};
    }
  }
  // The recording is read only after every argument, so its link kind is checked against the final
  // mode whatever the argument order.
  std::optional<Replay> replay;
  if (!options.replayPath.empty()) {
    std::string content;
    if (!ReadFile(options.replayPath, content)) return {std::nullopt, "cannot read " + options.replayPath};
    ReplayResult result = ReplayOfBytes(std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    if (!result.replay) return {std::nullopt, options.replayPath + ": " + result.error};
    replay = std::move(result.replay);
    const bool usb = replay->link == recording::LinkKind::kUsb;
    // A USB recording needs loopback mode and a serial one needs the pty link.
    if (usb && !options.loopbackPort) return {std::nullopt, "a USB recording replays over --loopback PORT"};
    if (!usb && options.ptyLink.empty()) return {std::nullopt, "a serial recording replays on --pty-link PATH"};
    const bool usbBoardGiven =
        std::any_of(options.loopbackBoards.begin(), options.loopbackBoards.end(),
                    [](const auto& board) { return board.kind == LoopbackBoardOption::Kind::kUsb; });
    // Without an explicit USB board, the recording's own identity makes one: for example, vendor
    // 0x1234 and product 0x5678 give USB\VID_1234&PID_5678\REPLAY. A given --usb-board is used
    // instead.
    if (usb && !usbBoardGiven) {
      char id[64];
      std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X\\REPLAY", replay->usb.vendorId, replay->usb.productId);
      options.loopbackBoards.push_back({LoopbackBoardOption::Kind::kUsb, id});
    }
    options.replayNotes = replay->notes;
  }
  // --where returns before the mode checks, so it needs neither --pty-link nor --loopback, and the
  // held --sub-version and --calibration-grid are not applied for it.
  if (options.where) return {options, ""};
  if (const std::string error = CheckModeOptions(options); !error.empty()) return {std::nullopt, error};
  if (replay) {
    // A replay takes its board config whole from the recording, dropping every board option and
    // fault from the command line, including --sub-version and --calibration-grid.
    options.board = replay->config;
    // Set after the config is replaced; otherwise the value copied from the recording would decide
    // the outline frame size.
    options.board.outlineFrameBytes = link::kOutlineFrameBytes + link::kSerialOutlineTrailer;
    return {options, ""};
  }
  // Applied after the loop, so the check sees the final --type and --version whatever their order.
  // For example, type 0x41, version 0x10 and sub-version 0xB0 add up to 0x101 and are refused.
  if (subVersion) {
    options.board.type.form = link::TypeReplyForm::kSum;
    options.board.type.subVersion = static_cast<uint8_t>(*subVersion);
    if (!link::EncodeTypeReply(options.board.type)) {
      return {std::nullopt, "type + version + sub-version must not exceed 255 in the sum form"};
    }
  }
  if (calibrationGrid) {
    int nx = 0, ny = 0, sideSpace = 0;
    char comma1 = 0, comma2 = 0;
    std::istringstream in(*calibrationGrid);
    // Each side needs 3 to 7 targets and the side space 1 to 255. For example, "5,4,20" passes,
    // "5,4" fails at the missing second comma, and "8,4,20" fails the range.
    if (!(in >> nx >> comma1 >> ny >> comma2 >> sideSpace) || comma1 != ',' || comma2 != ',' || nx < 3 || nx > 7 ||
        ny < 3 || ny > 7 || sideSpace < 1 || sideSpace > 255) {
      return {std::nullopt, "--calibration-grid takes NX,NY,SIDESPACE with 3..7 targets a side"};
    }
    // The block is computed from the final board's camera, so a --type or --camera given later on
    // the line still counts.
    options.board.calibration = GridCalibrationBlock(CameraModel(CameraOf(options.board)), nx, ny, sideSpace);
  }
  // Every board that is not a replay, in either mode, gets the outline frame size with the serial
  // trailer.
  options.board.outlineFrameBytes = link::kOutlineFrameBytes + link::kSerialOutlineTrailer;
  return {options, ""};
}

// The listener captures nothing, so the printed line carries only the step's numbers; whether the
// board waits afterwards is left to pacing.
void AnnounceHostSteps(ReceiverBoard& board, ReceiverBoard::HostStepPacing pacing) {
  board.SetHostStepListener(
      [](const HostStep& step) {
        std::fprintf(stderr, "receiver-model: replay: calibrate %d %d %d\n", step.refNx, step.refNy, step.sideSpace);
      },
      pacing);
}

}  // namespace wb::receiver::tool
