// Another process writes `preMode` and the heartbeat byte, the two fields
// Zelvo reads, with values no driver writes, at the moments Zelvo reads them:
// the initialisation check, the second between clearing the heartbeat and
// reading it back, and a screen-size change. Zelvo reacts as its rules say
// for any value (a number above 1 is a working status, only 5 protects a
// silent driver, any non-zero byte is a heartbeat), and never more.
#include <gtest/gtest.h>

#include <climits>

#include "tests/supervisor/supervisor_sim.h"

namespace wb::supervisor::testing {
namespace {

constexpr DriverKind kUsb = DriverKind::kUsb;

enum class Moment {
  kBeforeTheCheck,           // 500 ms before the check 15 s after the start
  kBetweenClearAndReadBack,  // 500 ms into the watchdog's 1000 ms wait, with a silent driver
  kWithAScreenChange,        // just before the screen-size poll sees a new size
};

struct HostileRead {
  const char* name;
  Moment moment;
  int32_t preMode;
  std::optional<uint8_t> heartbeat;  // written with preMode when set
  bool restarted;                    // by the reaction to the value
  std::optional<std::string> line;   // logged at the moment's verdict
};
void PrintTo(const HostileRead& c, std::ostream* out) { *out << c.name; }

class SupervisorHostileBlock : public SupervisorSim, public ::testing::WithParamInterface<HostileRead> {};

TEST_P(SupervisorHostileBlock, ReactsAsItsRulesSayForAnyValue) {
  const HostileRead& c = GetParam();
  HoldSharedBlock();
  InstallFakeDrivers();
  fakeUsb.beats = c.moment != Moment::kBetweenClearAndReadBack;
  PlugHid();
  StartSupervisor();
  kernel.RunFor(500);
  ASSERT_EQ(starts.size(), 1u);
  const VirtualTime first = starts.front().at;

  VirtualTime moment = 0;
  VirtualTime verdict = 0;
  VirtualTime until = 0;  // before the next tick could act on its own
  switch (c.moment) {
    case Moment::kBeforeTheCheck:
      moment = first + 14'500;
      verdict = first + 15'000;
      until = first + 16'000;
      break;
    case Moment::kBetweenClearAndReadBack:
      moment = first + 18'500;  // cleared at 18 s, read back at 19 s
      verdict = first + 19'000;
      until = first + 19'500;
      break;
    case Moment::kWithAScreenChange:
      moment = first + 16'000;
      verdict = moment;  // the poll's line comes at its own tick
      until = moment + 3'500;
      break;
  }
  kernel.RunUntil(moment);
  block_->WriteWord(shared::offset::kPreMode, c.preMode);
  if (c.heartbeat) block_->SetBoardPresentByte(*c.heartbeat);
  if (c.moment == Moment::kWithAScreenChange) machine.SetScreen({1280, 800});
  kernel.RunUntil(until);

  EXPECT_EQ(!StartsSince(moment).empty(), c.restarted);
  if (c.line) {
    const std::vector<std::string> lines = LogBetween(verdict, until);
    EXPECT_NE(std::find(lines.begin(), lines.end(), *c.line), lines.end()) << *c.line;
  }
  if (c.moment == Moment::kWithAScreenChange && !c.restarted) {
    EXPECT_TRUE(supervisor->ScreenChanged()) << "the restart waits for the next check";
  }
  EXPECT_EQ(supervisor->ActiveDriver(), kUsb);
  EXPECT_FALSE(Driver().process().HasEnded());
}

const std::string kFailedRestarting = lines::kInitialisationFailedRestarting;
const std::string kComplete = lines::kInitialisationComplete;

INSTANTIATE_TEST_SUITE_P(
    Rows, SupervisorHostileBlock,
    ::testing::ValuesIn({
        // At the check, anything above 1 is a driver that found its receiver.
        HostileRead{
            "CheckPreModeIntMin", Moment::kBeforeTheCheck, INT32_MIN, {}, true, lines::PreModeAtCheck(INT32_MIN)},
        HostileRead{"CheckPreModeMinusTwo", Moment::kBeforeTheCheck, -2, {}, true, kFailedRestarting},
        HostileRead{"CheckPreModeZero", Moment::kBeforeTheCheck, 0, {}, true, lines::PreModeAtCheck(0)},
        HostileRead{"CheckPreModeSeven", Moment::kBeforeTheCheck, 7, {}, false, kComplete},
        HostileRead{"CheckPreModeIntMax", Moment::kBeforeTheCheck, INT32_MAX, {}, false, kComplete},
        // Between clearing the heartbeat and reading it back.
        HostileRead{"HeartbeatByte255", Moment::kBetweenClearAndReadBack, 9, 255, false, {}},
        HostileRead{"HeartbeatByteOne", Moment::kBetweenClearAndReadBack, 9, 1, false, {}},
        HostileRead{"HeartbeatByteZero", Moment::kBetweenClearAndReadBack, 9, 0, true, {}},
        HostileRead{"SilentWithPreModeIntMin", Moment::kBetweenClearAndReadBack, INT32_MIN, {}, true, {}},
        HostileRead{"SilentWithPreModeIntMax", Moment::kBetweenClearAndReadBack, INT32_MAX, {}, true, {}},
        HostileRead{"SilentWithPreModeFive", Moment::kBetweenClearAndReadBack, 5, {}, false, {}},
        // A screen-size change restarts a driver at or below 1, or at 9, at once.
        HostileRead{"ScreenChangePreModeIntMin", Moment::kWithAScreenChange, INT32_MIN, {}, true, {}},
        HostileRead{"ScreenChangePreModeZero", Moment::kWithAScreenChange, 0, {}, true, {}},
        HostileRead{"ScreenChangePreModeIntMax", Moment::kWithAScreenChange, INT32_MAX, {}, false, {}},
        HostileRead{"ScreenChangePreModeEight", Moment::kWithAScreenChange, 8, {}, false, {}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::supervisor::testing
