// The per-type feature table on both links and the type check that chooses
// a row from the board's 4-byte answer to 'T'.
#include "link/board_features.h"

#include <gtest/gtest.h>

#include <set>

#include "shared/shared_block.h"
#include "tests/support/recording_diagnostics.h"

namespace wb::link {
namespace {

// Expected row of the feature table for one type; only the first node count depends on the link,
// so it has a USB and a serial column.
struct FeatureRowCase {
  uint8_t type;
  bool quickOpen, usesDxCommands, fbdMode, sendSeven;
  int32_t sbdR, outlineDefault;
  // The link split matters for types 0x30 (256 against 250) and 0x41, 0x51 and 0x52 (342 against
  // 338); 0x02, 0x20 and 0x21 use 250 on both links.
  int32_t usbCountA, serialCountA, countB, stepA, stepB;
  bool lightAssumedPresent;
};

// clang-format off
const FeatureRowCase kListedTypes[] = {
  // type  quick  dx     fbd    seven  sbdR outline usbA serialA countB stepA stepB lightAssumed
  {0x02, false, false, false, false, 3,   750,    250, 250,    250,   3,    3,    false},
  {0x20, true,  true,  false, true,  3,   750,    250, 250,    250,   3,    3,    false},
  {0x21, true,  true,  false, true,  3,   750,    250, 250,    250,   3,    3,    false},
  {0x30, false, true,  false, false, 3,   750,    256, 250,    250,   4,    3,    false},
  {0x41, true,  true,  false, false, 4,   1013,   342, 338,    600,   3,    1,    false},
  {0x51, true,  true,  true,  true,  4,   1013,   342, 338,    600,   3,    1,    true},
  {0x52, true,  true,  true,  true,  4,   1013,   342, 338,    600,   3,    1,    false},
};
// clang-format on

TEST(FeatureTable, EveryListedTypeOnBothLinks) {
  for (const FeatureRowCase& row : kListedTypes) {
    for (const LinkKind link : {LinkKind::kUsb, LinkKind::kSerial}) {
      SCOPED_TRACE(::testing::Message() << "type " << std::hex << int(row.type)
                                        << (link == LinkKind::kUsb ? " usb" : " serial"));
      // An unlisted type yields an empty optional; ASSERT ends this iteration before the
      // dereferences below.
      const std::optional<BoardFeatures> features = FeaturesOfType(row.type, link);
      ASSERT_TRUE(features.has_value());
      EXPECT_EQ(features->type, row.type);
      EXPECT_EQ(features->quickOpen, row.quickOpen);
      EXPECT_EQ(features->usesDxCommands, row.usesDxCommands);
      EXPECT_EQ(features->fbdMode, row.fbdMode);
      EXPECT_EQ(features->sendSeven, row.sendSeven);
      EXPECT_EQ(features->sbdR, row.sbdR);
      EXPECT_EQ(features->outlineDefault, row.outlineDefault);
      // For 0x41 this expects 342 on USB and 338 on serial; every other field is checked against
      // the same row on both links.
      EXPECT_EQ(features->uNodeCount, link == LinkKind::kUsb ? row.usbCountA : row.serialCountA);
      EXPECT_EQ(features->vNodeCount, row.countB);
      EXPECT_EQ(features->uNodeStep, row.stepA);
      EXPECT_EQ(features->vNodeStep, row.stepB);
      EXPECT_EQ(features->lightAssumedPresent, row.lightAssumedPresent);
    }
  }
}

// Every byte value not in the table must give no row on either link.
TEST(FeatureTable, NoOtherTypeIsListed) {
  std::set<int> listed;
  for (const FeatureRowCase& row : kListedTypes) listed.insert(row.type);
  // The counter is an int so it can pass 0xFF; a uint8_t would wrap to 0 and the loop would never
  // end.
  for (int type = 0; type <= 0xFF; ++type) {
    if (listed.count(type)) continue;
    EXPECT_FALSE(FeaturesOfType(static_cast<uint8_t>(type), LinkKind::kUsb).has_value()) << type;
    EXPECT_FALSE(FeaturesOfType(static_cast<uint8_t>(type), LinkKind::kSerial).has_value()) << type;
  }
}

// Both rejected outcomes, unlisted and malformed, show this one box.
constexpr const char* kBoxText = "Unknown hardware type!";
constexpr const char* kBoxCaption = "Marlet IWB feature check";

struct TypeReplyCase {
  const char* name;
  std::array<uint8_t, 4> reply;
  LinkKind link;
  TypeCheckOutcome outcome;
  std::vector<std::string> lines;
  int32_t uNodeCount = 0;  // accepted replies
  // Written from b1 in both forms, so the sum form stores 1, not its sub-version 2; left at 0,
  // like uNodeCount, for rejected replies, which never read them.
  int32_t storedVersion = 0;
};

TEST(BoardTypeCheck, RepliesChooseTheFeaturesOrFail) {
  // The complement form has b2 = 0xFF - b0 and b3 = 0xFF - b1 (0x41 to 0xBE, 0x10 to 0xEF); the
  // sum form has b3 = b0 + b1 + b2 within one byte (0x30 + 0x01 + 0x02 = 0x33). The debug line
  // shows type and version for the first form and adds the sub-version for the second.
  const TypeReplyCase cases[] = {
      {"complement form",
       {0x41, 0x10, 0xBE, 0xEF},
       LinkKind::kUsb,
       TypeCheckOutcome::kAccepted,
       {"Type=41 10", "Features: Type=41"},
       342,
       0x10},
      {"complement form, serial grid",
       {0x41, 0x10, 0xBE, 0xEF},
       LinkKind::kSerial,
       TypeCheckOutcome::kAccepted,
       {"Type=41 10", "Features: Type=41"},
       338,
       0x10},
      {"sum form",
       {0x30, 0x01, 0x02, 0x33},
       LinkKind::kUsb,
       TypeCheckOutcome::kAccepted,
       {"Type=30  1  2", "Features: Type=30"},
       256,
       1},
      {"sum form, serial grid",
       {0x30, 0x01, 0x02, 0x33},
       LinkKind::kSerial,
       TypeCheckOutcome::kAccepted,
       {"Type=30  1  2", "Features: Type=30"},
       250,
       1},
      // Version 0 with b3 = 0xFF satisfies both forms: the complement form wins.
      {"both forms hold",
       {0x52, 0x00, 0xAD, 0xFF},
       LinkKind::kUsb,
       TypeCheckOutcome::kAccepted,
       {"Type=52  0", "Features: Type=52"},
       342,
       0},
      {"well formed, unlisted",
       {0x40, 0x00, 0xBF, 0xFF},
       LinkKind::kUsb,
       TypeCheckOutcome::kUnlisted,
       {"Type=40  0", "Features: Type=40", "Unknown hardware type! - Marlet IWB feature check"}},
      {"malformed",
       {0x41, 0x10, 0x00, 0x00},
       LinkKind::kUsb,
       TypeCheckOutcome::kMalformed,
       {"Type read number wrong!"}},
      // 0x80 + 0x80 + 0x80 is 0x80 only with wrap-around, which the sum form does not take.
      {"sum only with wrap-around",
       {0x80, 0x80, 0x80, 0x80},
       LinkKind::kSerial,
       TypeCheckOutcome::kMalformed,
       {"Type read number wrong!"}},
  };
  // Each case gets a fresh block and fresh recorders, so words and notices from one reply cannot
  // carry into the next.
  for (const TypeReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    shared::PrivateBlock memory;
    shared::SharedBlock block(memory.Memory());
    platform::sim::RecordingDiagnostics diagnostics;
    platform::sim::RecordingNotices notices;
    const TypeCheckResult result = CheckTypeReply(c.reply, c.link, block, diagnostics, notices);
    EXPECT_EQ(result.outcome, c.outcome);
    // Lines are compared whole: an unlisted type logs the decode, the lookup and the box text
    // joined to its caption, while a malformed reply logs one line only.
    EXPECT_EQ(diagnostics.DebugLines(), c.lines);
    // Features and block words are checked only for accepted replies; a rejected one must instead
    // raise exactly one box.
    if (c.outcome == TypeCheckOutcome::kAccepted) {
      EXPECT_EQ(result.features.type, c.reply[0]);
      EXPECT_EQ(result.features.uNodeCount, c.uNodeCount);
      EXPECT_TRUE(notices.Boxes().empty());
      EXPECT_EQ(block.ReadWord(shared::offset::kTypeMain), c.reply[0]);
      EXPECT_EQ(block.ReadWord(shared::offset::kTypeVer), c.storedVersion);
    } else {
      EXPECT_EQ(notices.Boxes(), (std::vector<platform::sim::RecordingNotices::Box>{{kBoxText, kBoxCaption}}));
    }
  }
}

}  // namespace
}  // namespace wb::link
