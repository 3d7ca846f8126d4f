/*
 * Maps a board's type byte to its row of settings, and checks the 4-byte reply to 'T' against that
 * table. CheckTypeReply decodes the reply, logs it, writes the type and version into the shared
 * block, and then looks the type up through FeaturesOfType. A reply that cannot be decoded, or
 * that names a type not in the table, shows the same message box before CheckTypeReply returns its
 * outcome.
 */
#include "link/board_features.h"

#include "shared/debug_log.h"

namespace wb::link {
namespace {

constexpr const char* kUnknownTypeText = "Unknown hardware type!";
constexpr const char* kUnknownTypeCaption = "Marlet IWB feature check";

// One row per listed type, as the USB driver uses it; the serial driver's
// grid has fewer columns on some types.
struct FeatureRow {
  // These are the USB values. On a serial link, uNodeCount is taken from serialGridCountA instead.
  BoardFeatures usb;
  int32_t serialGridCountA;
};

// clang-format off
constexpr FeatureRow kFeatureRows[] = {
  //  type  quickOpen usesDxCommands fbdMode sendSeven sbdR outline countA countB stepA stepB lightAssumed  serial countA
  {{0x02, false,    false,   false,  false,    3,   750,    250,   250,   3,    3,    false},      250},
  {{0x20, true,     true,    false,  true,     3,   750,    250,   250,   3,    3,    false},      250},
  {{0x21, true,     true,    false,  true,     3,   750,    250,   250,   3,    3,    false},      250},
  {{0x30, false,    true,    false,  false,    3,   750,    256,   250,   4,    3,    false},      250},
  {{0x41, true,     true,    false,  false,    4,   1013,   342,   600,   3,    1,    false},      338},
  {{0x51, true,     true,    true,   true,     4,   1013,   342,   600,   3,    1,    true},       338},
  {{0x52, true,     true,    true,   true,     4,   1013,   342,   600,   3,    1,    false},      338},
};
// clang-format on

}  // namespace

// This is a linear scan, and the first row whose type matches wins. Example: type 0x41 on a serial
// link gives a uNodeCount of 338 instead of 342, and every other field stays the same. Type 0x30
// gives 250 instead of 256.
std::optional<BoardFeatures> FeaturesOfType(uint8_t type, LinkKind link) {
  for (const FeatureRow& row : kFeatureRows) {
    if (row.usb.type != type) continue;
    BoardFeatures features = row.usb;
    if (link == LinkKind::kSerial) features.uNodeCount = row.serialGridCountA;
    return features;
  }
  return std::nullopt;
}

void ReportMalformedTypeReply(platform::Diagnostics& diagnostics, platform::Notices& notices) {
  notices.MessageBox(kUnknownTypeText, kUnknownTypeCaption);
  LogDebug(diagnostics, "Type read number wrong!");
}

TypeCheckResult CheckTypeReply(std::span<const uint8_t, 4> reply, LinkKind link, shared::SharedBlock& block,
                               platform::Diagnostics& diagnostics, platform::Notices& notices) {
  // The result starts as kMalformed with a default type and default features, so the early return
  // below needs to set nothing else.
  TypeCheckResult result;
  const std::optional<BoardType> decoded = DecodeTypeReply(reply);
  if (!decoded) {
    ReportMalformedTypeReply(diagnostics, notices);
    result.outcome = TypeCheckOutcome::kMalformed;
    return result;
  }
  result.type = *decoded;
  // Only the sum form carries a sub-version, so only the sum form logs a third byte, which is 0
  // when the sub-version is absent.
  if (decoded->form == TypeReplyForm::kComplement) {
    LogDebug(diagnostics, "Type=%2x %2x", decoded->type, decoded->version);
  } else {
    LogDebug(diagnostics, "Type=%2x %2x %2x", decoded->type, decoded->version, decoded->subVersion.value_or(0));
  }
  // The type and version are written before the table lookup, so an unlisted type still lands in
  // the block.
  block.WriteWord(shared::offset::kTypeMain, decoded->type);
  block.WriteWord(shared::offset::kTypeVer, decoded->version);

  LogDebug(diagnostics, "Features: Type=%x", decoded->type);
  const std::optional<BoardFeatures> features = FeaturesOfType(decoded->type, link);
  if (!features) {
    notices.MessageBox(kUnknownTypeText, kUnknownTypeCaption);
    LogDebug(diagnostics, "Unknown hardware type! - Marlet IWB feature check");
    result.outcome = TypeCheckOutcome::kUnlisted;
    return result;
  }
  // Features are filled in only on acceptance; the other outcomes leave the defaults in place.
  result.features = *features;
  result.outcome = TypeCheckOutcome::kAccepted;
  return result;
}

}  // namespace wb::link
