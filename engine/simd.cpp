/*
 * Probes the CPU once per process for AVX2 together with BMI1 and BMI2; builds for other CPUs
 * always report false.
 */
#include "engine/simd.h"

namespace wb::engine::simd {

bool HasAvx2() {
#if defined(__i386__) || defined(__x86_64__)
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  }();
  return available;
#else
  return false;
#endif
}

}  // namespace wb::engine::simd
