// The serial link: one port probed step by step, and the scan over COM1..COM29.
#include "link/serial_link.h"

#include "tests/support/com_sim_fixture.h"

namespace wb::comdriver::testing {
namespace {

using link::SerialLink;
using wb::sim::SerialCall;

// Each test arranges ports on the simulated PC, runs its link code inside a simulated process,
// then reads the machine's journal and driver log.
class SerialLinkSim : public ComSim {
 protected:
  // Runs `body` with a link on a process of the simulated PC.
  void WithLink(std::function<void(SerialLink&)> body) {
    bool done = false;
    process_ = std::make_unique<SimOs>(machine, "ZelvoCom", kDriverPath);
    process_->Start([&](platform::Os& os) {
      SerialLink serial({os.serialPorts, os.clock, os.diagnostics, os.sound});
      body(serial);
      done = true;
    });
    // The body only runs as the simulated kernel advances; the test fails if the process has not
    // set done within the 60'000 limit.
    ASSERT_TRUE(RunUntil([&] { return done; }, 60'000));
  }
  // Counts beep journal entries whose first value is 1200; the tests expect one per port probed.
  int ProbeBeeps() {
    int beeps = 0;
    for (const JournalEntry& entry : machine.journal().OfKind(JournalEntry::Kind::kBeep)) beeps += entry.a == 1200;
    return beeps;
  }

 private:
  std::unique_ptr<SimOs> process_;
};

// How port 5 is prepared, the code ProbePort must return and the last line it must leave in the
// driver log.
struct ProbeCase {
  const char* name;
  std::function<void(SerialLinkSim&)> arrange;
  int expected;
  const char* lastLine;
};
void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class ProbePortCases : public SerialLinkSim, public ::testing::WithParamInterface<ProbeCase> {
 public:
  void AttachAt5(receiver::BoardConfig config = {}) { AttachReceiver(5, std::move(config)); }
  // Attaches a working receiver, then fails one kind of serial call after successesFirst
  // successes, so the probe stops at that step.
  void Fail(SerialCall call, int successesFirst = 0) {
    AttachAt5();
    ports.FailCall(5, call, successesFirst);
  }
  void SilentAt5() { ports.AddSilentPort(5); }
};

TEST_P(ProbePortCases, EndsWithItsCodeAndClosesThePortUnlessFound) {
  GetParam().arrange(*this);
  // 99 is no probe code, so a body that never ran cannot pass.
  int result = 99;
  bool openAfter = false;
  WithLink([&](SerialLink& serial) {
    result = serial.ProbePort("//./com5");
    // Sampled inside the body, while the link still exists, so this sees what ProbePort left.
    openAfter = ports.IsOpen(5);
  });
  EXPECT_EQ(result, GetParam().expected);
  // Only a found receiver, code 1, keeps the port open; every failure closes it.
  EXPECT_EQ(openAfter, result == 1);
  ASSERT_FALSE(DriverLog().empty());
  EXPECT_EQ(DriverLog().front(), "CheckDev port //./com5");
  EXPECT_EQ(DriverLog().back(), GetParam().lastLine);
  // One beep per probe, even when the port never opens.
  EXPECT_EQ(ProbeBeeps(), 1);
}

receiver::BoardConfig IgnoresHold() {
  receiver::BoardConfig config;
  config.faults.ignoresHold = true;
  return config;
}

// Codes fall with each later step: open 0, read state -1, apply settings -2, time-outs -3, queues
// -4, first write -5, no stream -6, hold write -7, streaming after hold -8. Fail on kWrite with
// successesFirst 1 lets the first write pass, so only the hold write fails.
INSTANTIATE_TEST_SUITE_P(
    Steps, ProbePortCases,
    ::testing::Values(
        ProbeCase{"Receiver", [](SerialLinkSim& s) { static_cast<ProbePortCases&>(s).AttachAt5(); }, 1, "5"},
        ProbeCase{"NoPort", [](SerialLinkSim&) {}, 0, "hComm<=0"},
        ProbeCase{"StateUnreadable",
                  [](SerialLinkSim& s) { static_cast<ProbePortCases&>(s).Fail(SerialCall::kReadState); }, -1, "-1"},
        ProbeCase{"StateRefused",
                  [](SerialLinkSim& s) { static_cast<ProbePortCases&>(s).Fail(SerialCall::kApplyLineSettings); }, -2,
                  "-2"},
        ProbeCase{"TimeoutsRefused",
                  [](SerialLinkSim& s) { static_cast<ProbePortCases&>(s).Fail(SerialCall::kSetTimeouts); }, -3, "-3"},
        ProbeCase{"QueuesRefused",
                  [](SerialLinkSim& s) { static_cast<ProbePortCases&>(s).Fail(SerialCall::kSetupQueues); }, -4, "-4"},
        ProbeCase{"RunNotWritten", [](SerialLinkSim& s) { static_cast<ProbePortCases&>(s).Fail(SerialCall::kWrite); },
                  -5, "-5"},
        ProbeCase{"NothingStreams", [](SerialLinkSim& s) { static_cast<ProbePortCases&>(s).SilentAt5(); }, -6, "-6"},
        ProbeCase{"HoldNotWritten",
                  [](SerialLinkSim& s) { static_cast<ProbePortCases&>(s).Fail(SerialCall::kWrite, 1); }, -7, "-7"},
        ProbeCase{"KeepsStreamingOnHold",
                  [](SerialLinkSim& s) { static_cast<ProbePortCases&>(s).AttachAt5(IgnoresHold()); }, -8, "-8"}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST_F(SerialLinkSim, FindsAReceiverOnCom12BehindElevenEmptyPorts) {
  for (int port = 1; port <= 11; ++port) ports.AddSilentPort(port);
  AttachReceiver(12);
  int found = 0;
  int bytesFromHeldBoard = -1;
  VirtualTime readTook = 0;
  WithLink([&](SerialLink& serial) {
    found = serial.FindBoardPort();
    const VirtualTime start = kernel.Now();
    uint8_t buffer[4];
    bytesFromHeldBoard = serial.Read(buffer, 4);
    readTook = kernel.Now() - start;
    // The working time-outs: for the 4-byte read below they give 5 * 4 + 200 = 220, the time
    // readTook must show.
    EXPECT_EQ(ports.TimeoutsOf(12)->readIntervalTimeout, 200u);
    EXPECT_EQ(ports.TimeoutsOf(12)->readTotalTimeoutMultiplier, 5u);
    EXPECT_EQ(ports.TimeoutsOf(12)->readTotalTimeoutConstant, 200u);
  });
  EXPECT_EQ(found, 12);
  // COM1 to COM11 are probed and fail, COM12 is found, and the scan stops there: twelve beeps.
  EXPECT_EQ(ProbeBeeps(), 12);
  EXPECT_TRUE(Printed("Device is detected on COM12. \n"));
  EXPECT_TRUE(Logged("Device is detected on COM12. \n"));
  // The probe left the board held: the working time-outs end the read.
  EXPECT_EQ(bytesFromHeldBoard, 0);
  EXPECT_EQ(readTook, 220u);
}

TEST_F(SerialLinkSim, SkipsADeviceThatIgnoresHold) {
  AttachReceiver(3, IgnoresHold());
  AttachReceiver(4);
  int found = 0;
  WithLink([&](SerialLink& serial) { found = serial.FindBoardPort(); });
  EXPECT_EQ(found, 4);
  const auto lines = DriverLog();
  const auto readAfter = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& line) { return line.starts_with("Read after p, 1B: "); });
  ASSERT_NE(readAfter, lines.end());
  // COM3 ends with -8 and the scan goes straight on to COM4.
  EXPECT_EQ(*std::next(readAfter), "-8");
  EXPECT_EQ(*std::next(readAfter, 2), "CheckDev port //./com4");
}

TEST_F(SerialLinkSim, ReportsAnEmptyMachine) {
  int found = 0;
  WithLink([&](SerialLink& serial) { found = serial.FindBoardPort(); });
  EXPECT_EQ(found, -1);
  // With nothing attached, all 29 ports, COM1 to COM29, are probed before -1 comes back.
  EXPECT_EQ(ProbeBeeps(), 29);
  const std::string text =
      "Sorry, whiteboard device is not detected.\nPlease check connections and run the program again.";
  EXPECT_TRUE(Printed(text));
  EXPECT_EQ(DriverLog().back(), text);
}

}  // namespace
}  // namespace wb::comdriver::testing
