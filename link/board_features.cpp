#include "link/board_features.h"

#include "shared/debug_log.h"

namespace wb::link {
namespace {

constexpr const char* kUnknownTypeText = "Unknown hardware type!";
constexpr const char* kUnknownTypeCaption = "Marlet IWB feature check";

}  // namespace

std::optional<BoardFeatures> FeaturesOfType(uint8_t type, LinkKind link) {
  const bool usb = link == LinkKind::kUsb;
  switch (type) {
    case 0x02:
      return BoardFeatures{type, false, false, false, false, 3, 750, 250, 250, 3, 3};
    case 0x20:
    case 0x21:
      return BoardFeatures{type, true, true, false, true, 3, 750, 250, 250, 3, 3};
    case 0x30:
      return BoardFeatures{type, false, true, false, false, 3, 750, usb ? 256 : 250, 250, 4, 3};
    case 0x41:
      return BoardFeatures{type, true, true, false, false, 4, 1013, usb ? 342 : 338, 600, 3, 1};
    case 0x51:
    case 0x52:
      return BoardFeatures{type, true, true, true, true, 4, 1013, usb ? 342 : 338, 600, 3, 1};
    default:
      return std::nullopt;
  }
}

void ReportMalformedTypeReply(platform::Diagnostics& diagnostics, platform::Notices& notices) {
  notices.MessageBox(kUnknownTypeText, kUnknownTypeCaption);
  LogDebug(diagnostics, "Type read number wrong!");
}

TypeCheckResult CheckTypeReply(std::span<const uint8_t, 4> reply, LinkKind link, shared::SharedBlock& block,
                               platform::Diagnostics& diagnostics, platform::Notices& notices) {
  TypeCheckResult result;
  const std::optional<BoardType> decoded = DecodeTypeReply(reply);
  if (!decoded) {
    ReportMalformedTypeReply(diagnostics, notices);
    result.outcome = TypeCheckOutcome::kMalformed;
    return result;
  }
  result.type = *decoded;
  if (decoded->form == TypeReplyForm::kComplement) {
    LogDebug(diagnostics, "Type=%2x %2x", decoded->type, decoded->version);
  } else {
    LogDebug(diagnostics, "Type=%2x %2x %2x", decoded->type, decoded->version, decoded->subVersion.value_or(0));
  }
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
  result.features = *features;
  result.outcome = TypeCheckOutcome::kAccepted;
  return result;
}

}  // namespace wb::link
