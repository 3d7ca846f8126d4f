#pragma once
// The smooth forward model from normalized screen positions to camera
// coordinates: separable blended-quadratic interpolation through the targets.
#include <array>
#include <cstdint>
#include <vector>

namespace wb::engine {

// 1-D interpolation through n >= 3 increasing nodes: the parabola through
// the three nearest nodes, blended linearly between neighbouring parabolas;
// the end parabolas extrapolate.
double BlendedQuadratic(const double* nodes, const double* values, int32_t n, double x);

// BlendedQuadratic at one fixed position, reduced to its weights so that the
// same position can be evaluated for many value sets. Evaluate gives the same
// bits as BlendedQuadratic(nodes, values, n, x).
struct AxisPoint {
  int32_t first = 0;              // index of the first node of parabola a
  bool blended = false;           // false: parabola a alone
  double a0 = 0, a1 = 0, a2 = 0;  // Lagrange weights of parabola a (nodes first..first+2)
  double b0 = 0, b1 = 0, b2 = 0;  // parabola b (nodes first-1..first+1), blended only
  double towardA = 0;             // x - t(first)
  double towardB = 0;             // t(first+1) - x
  double span = 1;                // t(first+1) - t(first)

  double Evaluate(const double* values) const {
    const double* w = values + first;
    const double qa = w[0] * a0 + w[1] * a1 + w[2] * a2;
    if (!blended) return qa;
    const double qb = w[-1] * b0 + w[0] * b1 + w[1] * b2;
    return qa * towardA / span + qb * towardB / span;
  }
};

AxisPoint MakeAxisPoint(const double* nodes, int32_t n, double x);

// The weights of every whole position of one axis of the normalized space
// (from -30), as structure of arrays for the vector kernels, plus the runs of
// positions that share the same parabolas.
struct AxisWeights {
  struct Run {
    int32_t begin;
    int32_t end;
    int32_t first;
    bool blended;
  };
  std::vector<AxisPoint> points;
  std::vector<double> a0, a1, a2, b0, b1, b2, towardA, towardB, span;
  std::vector<Run> runs;

  void Build(const double* nodes, int32_t n, int32_t count, int32_t origin);
};

}  // namespace wb::engine
