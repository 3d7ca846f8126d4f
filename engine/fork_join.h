#pragma once
// Splits pure computation over a few threads of its own.
#include <cstdint>
#include <functional>

namespace wb::engine {

// Runs work over [0, count) on `workers` threads (the caller's included), in
// pieces of `grain` items taken in turn, and joins them before returning.
void ForkJoin(int workers, int32_t count, int32_t grain, const std::function<void(int32_t begin, int32_t end)>& work);

}  // namespace wb::engine
