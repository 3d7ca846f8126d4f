#pragma once

namespace wb::fuzz {

// Stops the run the way a sanitizer finding would, for broken invariants.
[[noreturn]] inline void InvariantBroken() { __builtin_trap(); }

}  // namespace wb::fuzz
