#pragma once
// The per-type settings of the receivers both drivers know, and the type
// check that chooses them from the board's answer to 'T'.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "link/board_formats.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/user_signals.h"
#include "shared/shared_block.h"

namespace wb::link {

// The two drivers differ in a few grid counts of the table.
enum class LinkKind { kUsb, kSerial };

struct BoardFeatures {
  uint8_t type = 0;
  bool quickOpen = false;       // light-test set-up sends "quick open" instead of a default outline
  bool usesDxCommands = false;  // second command style; clear: "AX system"
  bool fbdMode = false;         // short background detect
  bool sendSeven = false;       // '7' after the light-test set-up
  int32_t sbdR = 3;             // divisor that scales outline values into bytes
  int32_t outlineDefault = 750;
  // The inverse grid's nodes (GridCountA/B) and their spacing in camera
  // units (GridStepA/B), along u and along v.
  int32_t uNodeCount = 250;
  int32_t vNodeCount = 250;
  int32_t uNodeStep = 3;
  int32_t vNodeStep = 3;
  bool lightAssumedPresent = false;  // ZelvoHID skips its light test: a background detect always follows
  bool operator==(const BoardFeatures&) const = default;
};

// The row of a listed type; nullopt for a type the drivers do not know.
std::optional<BoardFeatures> FeaturesOfType(uint8_t type, LinkKind link);

enum class TypeCheckOutcome { kAccepted, kMalformed, kUnlisted };

struct TypeCheckResult {
  TypeCheckOutcome outcome = TypeCheckOutcome::kMalformed;
  BoardType type;
  BoardFeatures features;
};

// Decodes the 4-byte type reply, logs "Type=..." and "Features: Type=%x",
// and stores the type and version in the block (`Type_Main`, TypeVer).
// A failed check has already shown its message box and logged its line;
// the caller then ends the process.
TypeCheckResult CheckTypeReply(std::span<const uint8_t, 4> reply, LinkKind link, shared::SharedBlock& block,
                               platform::Diagnostics& diagnostics, platform::Notices& notices);

// The box and line of a reply whose byte count or form is wrong.
void ReportMalformedTypeReply(platform::Diagnostics& diagnostics, platform::Notices& notices);

}  // namespace wb::link
