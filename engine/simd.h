#pragma once
// Small double-precision vectors for the table build. The kernels are written
// once as templates over the vector type and instantiated twice: with 2-lane
// vectors (plain SSE2, every x86 PC) and with 4-lane vectors inside functions
// compiled for AVX2, chosen at run time. Each lane does the same IEEE
// operations in the same order as the scalar code, so both paths give the
// same bits; no fused multiply-add is ever formed (-ffp-contract=off).
#include <cstring>
#include <type_traits>

#pragma GCC diagnostic ignored "-Wpsabi"  // vectors never cross a non-inlined call

namespace wb::engine::simd {

typedef double Double2 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

template <typename V>
constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));

#define WB_INLINE inline __attribute__((always_inline))
#define WB_INLINE_LAMBDA __attribute__((always_inline))

template <typename V>
WB_INLINE V Load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
WB_INLINE void Store(double* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// Every lane set to x (a plain double is a vector of one lane).
template <typename V>
WB_INLINE V Broadcast(double x) {
  if constexpr (std::is_same_v<V, double>) {
    return x;
  } else {
    V v;
    for (int lane = 0; lane < kLanes<V>; ++lane) v[lane] = x;
    return v;
  }
}

// True when the CPU runs AVX2 code, with the BMI1 and BMI2 instructions that
// come with it (checked once per process).
bool HasAvx2();

}  // namespace wb::engine::simd
