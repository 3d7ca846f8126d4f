#pragma once
// Small double-precision vectors for the table build. The kernels are written
// once as templates over the vector type and instantiated twice: with 2-lane
// vectors (plain SSE2, every x86 PC) and with 4-lane vectors inside functions
// compiled for AVX2, chosen at run time. Each lane does the same IEEE
// operations in the same order as the scalar code, so both paths give the
// same bits; no fused multiply-add is ever formed (-ffp-contract=off).
#include <cstring>
#include <type_traits>

#include <immintrin.h>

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

// Lane by lane: |x| by clearing the sign bit, and the larger and smaller of
// two vectors (a plain double works as a vector of one lane).
template <typename V>
WB_INLINE V Abs(V x) {
  using Bits = decltype(x < x);
  return reinterpret_cast<V>(reinterpret_cast<Bits>(x) & ~reinterpret_cast<Bits>(Broadcast<V>(-0.0)));
}

template <typename V>
WB_INLINE V Max(V a, V b) {
  return a > b ? a : b;
}

template <typename V>
WB_INLINE V Min(V a, V b) {
  return a < b ? a : b;
}

// Bit r set when lane r of a comparison's result is true.
inline int MoveMask(Double2 m) { return _mm_movemask_pd(reinterpret_cast<__m128d>(m)); }
__attribute__((target("avx2"))) inline int MoveMask(Double4 m) {
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(m));
}

// The lanes of x in the given order (GCC and clang name the builtin apart).
template <int... Order, typename V>
WB_INLINE V Permute(V x) {
#if defined(__clang__)
  return __builtin_shufflevector(x, x, Order...);
#else
  using Lanes = decltype(x < x);
  return __builtin_shuffle(x, Lanes{Order...});
#endif
}

// The smallest lane of x, in every lane (by swapping halves, then
// neighbours: no trip through scalar registers).
template <typename V>
WB_INLINE V SmallestInEveryLane(V x) {
  if constexpr (kLanes<V> == 4) {
    x = Min(x, Permute<2, 3, 0, 1>(x));
    return Min(x, Permute<1, 0, 3, 2>(x));
  } else {
    static_assert(kLanes<V> == 2);
    return Min(x, Permute<1, 0>(x));
  }
}

template <typename V>
WB_INLINE double LaneMin(V x) {
  return SmallestInEveryLane(x)[0];
}

// True when the CPU runs AVX2 code, with the BMI1 and BMI2 instructions that
// come with it (checked once per process).
bool HasAvx2();

}  // namespace wb::engine::simd
