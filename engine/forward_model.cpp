/*
 * Works out blended-quadratic weights for one position (MakeAxisPoint) and for every whole
 * position of an axis (AxisWeights::Build). Build keeps the weights both as AxisPoint records and
 * as one array per weight, and groups neighbouring positions that share a parabola pair into runs.
 * BlendedQuadratic is simply MakeAxisPoint followed by Evaluate.
 */
#include "engine/forward_model.h"

namespace wb::engine {
namespace {

struct Weights {
  double w0, w1, w2;
};

// Lagrange basis of the parabola through t[0..2], evaluated at x.
Weights ParabolaWeights(const double* t, double x) {
  return {((x - t[1]) * (x - t[2])) / ((t[0] - t[1]) * (t[0] - t[2])),
          ((x - t[0]) * (x - t[2])) / ((t[1] - t[0]) * (t[1] - t[2])),
          ((x - t[0]) * (x - t[1])) / ((t[2] - t[0]) * (t[2] - t[1]))};
}

}  // namespace

AxisPoint MakeAxisPoint(const double* t, int32_t n, double x) {
  AxisPoint point;
  int32_t single = -1;
  // The first parabola is used alone with three nodes or when x is at or before t[1], which also
  // extrapolates below t[0]. The last parabola is used alone when x is at or beyond t[n-2]. With n
  // 5, x ≤ t[1] uses nodes 0..2 and x ≥ t[3] uses nodes 2..4.
  if (n == 3 || x <= t[1]) {
    single = 0;
  } else if (x >= t[n - 2]) {
    single = n - 3;
  }
  if (single >= 0) {
    const Weights a = ParabolaWeights(t + single, x);
    point.first = single;
    point.a0 = a.w0, point.a1 = a.w1, point.a2 = a.w2;
    return point;
  }
  // Here t[1] < x < t[n-2], so the search starts at 2 and stops by n-2. Parabola a takes nodes
  // i-1..i+1 and parabola b takes nodes i-2..i.
  int32_t i = 2;  // first node at or beyond x; t(i-1) < x <= t(i)
  while (!(x <= t[i])) ++i;
  const Weights a = ParabolaWeights(t + i - 1, x);
  const Weights b = ParabolaWeights(t + i - 2, x);
  point.first = i - 1;
  point.blended = true;
  point.a0 = a.w0, point.a1 = a.w1, point.a2 = a.w2;
  point.b0 = b.w0, point.b1 = b.w1, point.b2 = b.w2;
  // At t[i-1] only parabola b counts, and at t[i] only parabola a. With t 0, 10, 20, 30 and x 15,
  // i is 2, towardA is 5, towardB is 5 and span is 10, so each parabola gets half.
  point.towardA = x - t[i - 1];
  point.towardB = t[i] - x;
  point.span = t[i] - t[i - 1];
  return point;
}

double BlendedQuadratic(const double* nodes, const double* values, int32_t n, double x) {
  return MakeAxisPoint(nodes, n, x).Evaluate(values);
}

void AxisWeights::Build(const double* nodes, int32_t n, int32_t count, int32_t origin) {
  points.resize(count);
  for (auto* column : {&a0, &a1, &a2, &b0, &b1, &b2, &towardA, &towardB, &span}) column->resize(count);
  runs.clear();
  for (int32_t p = 0; p < count; ++p) {
    // Position p stands for the value p + origin. A new run starts wherever the parabola's first
    // node or the blended flag changes.
    const AxisPoint& point = points[p] = MakeAxisPoint(nodes, n, p + origin);
    a0[p] = point.a0, a1[p] = point.a1, a2[p] = point.a2;
    b0[p] = point.b0, b1[p] = point.b1, b2[p] = point.b2;
    towardA[p] = point.towardA, towardB[p] = point.towardB, span[p] = point.span;
    if (runs.empty() || runs.back().first != point.first || runs.back().blended != point.blended) {
      runs.push_back({p, p + 1, point.first, point.blended});
    } else {
      runs.back().end = p + 1;
    }
  }
}

}  // namespace wb::engine
