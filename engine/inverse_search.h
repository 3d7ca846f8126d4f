#pragma once
// The forward planes (camera u and v of every cell of the normalized space)
// and the search that inverts them: for a camera point, the cell whose
// forward value is nearest in |du| + |dv|, found by a coarse, a medium and a
// fine scan exactly as the tables define it.
//
// The search gives the same cell as scanning every cell of the three stages
// in order, but skips rows that provably cannot improve the best distance:
// a lower bound of a row window's distance, taken from the smallest and
// largest u and v in the window, is compared with the best so far. Correct
// rounding is monotone, so the bound never exceeds the distance of any cell
// it covers, and skipping never changes a result.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/forward_model.h"
#include "engine/reference_grid.h"
#include "platform/ports/working_memory.h"

namespace wb::engine {

// Normalized space with its 30-unit border: i = x + 30, j = y + 30.
constexpr int32_t kPlaneWidth = 1084;
constexpr int32_t kPlaneHeight = 828;
constexpr int32_t kPlaneBorder = 30;
static_assert(kPlaneWidth - kPlaneBorder <= INT16_MAX, "a cell's x must fit the 16-bit node tables");

struct NormalizedCell {
  int32_t x = 0;
  int32_t y = 0;
};

// A vector allocator for the build's large buffers: the blocks come from
// the working-memory port (huge pages where the system has them) and doubles
// are left unset on resize: the forward stage writes every cell of the
// planes and every row of the window ranges, so zeroing their 21 MB first
// would only cost time at every build (and would take the first touch of
// each page away from the two workers).
template <typename T>
struct BuildMemoryAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = BuildMemoryAllocator<U>;
  };
  BuildMemoryAllocator() = default;
  template <typename U>
  BuildMemoryAllocator(const BuildMemoryAllocator<U>&) noexcept {}

  T* allocate(size_t count) { return static_cast<T*>(platform::ReserveWorkingMemory(count * sizeof(T))); }
  void deallocate(T* block, size_t count) noexcept { platform::ReleaseWorkingMemory(block, count * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <typename T, typename U>
bool operator==(const BuildMemoryAllocator<T>&, const BuildMemoryAllocator<U>&) {
  return true;
}
using BuildBuffer = std::vector<double, BuildMemoryAllocator<double>>;

namespace inverse_search_detail {
struct CoarseCandidates;
struct MediumCrossings;
struct LineAids;
}  // namespace inverse_search_detail

class InverseSearch {
 public:
  InverseSearch();
  // The planes and aids are parts of one block.
  InverseSearch(const InverseSearch&) = delete;
  InverseSearch& operator=(const InverseSearch&) = delete;

  // Row, column and forward stages, in this order. The forward stage also
  // builds the search aids.
  void BuildRowTables(const ReferenceGrid& grid);
  void BuildColumnTables(const ReferenceGrid& grid);
  void BuildForwardPlanes(int workers, bool allowAvx2);

  NormalizedCell Find(double u, double v) const;

  // The search's inner stages, for the tests and the benchmark: the aids
  // of one vertical line u (inverse_search_detail.h).
  void FindCoarseCandidates(double u, double vReach, inverse_search_detail::CoarseCandidates& out) const;
  void FindMediumCrossings(double u, inverse_search_detail::MediumCrossings& out) const;
  void PrepareLine(double u, double vReach, inverse_search_detail::LineAids& out) const;

  // The inverse nodes (k * stepA, m * stepB) for k in [kBegin, kEnd) and
  // every m, written to the tables at [k * stride + m]. A found cell is a
  // whole normalized position in -30..1053 (x) and -30..797 (y), so it is
  // kept exactly in 16 bits.
  struct NodeGrid {
    int32_t countB, stepA, stepB, stride;
    int16_t* xTable;
    int16_t* yTable;
  };
  void FindNodes(const NodeGrid& nodes, int32_t kBegin, int32_t kEnd, bool allowAvx2) const;

  // The search itself, instantiated per instruction set.
  struct Kernels;

  // The ranges the row bounds are taken from, for the tests: of the medium
  // window centred on step-5 column `centre` in step-5 row jj, and of pair
  // b's cells in plane row j.
  struct WindowRange {
    double uMin, uMax, vMin, vMax;
  };
  WindowRange MediumWindowRange(int32_t centre, int32_t jj) const;
  WindowRange PairRange(int32_t pair, int32_t j) const;

  double ForwardU(int32_t i, int32_t j) const { return uPlane_[j * kPlaneWidth + i]; }
  double ForwardV(int32_t i, int32_t j) const { return vPlane_[j * kPlaneWidth + i]; }
  size_t BytesHeld() const;

 private:
  // The aids read from plane rows [rowBegin, rowEnd), and those of the
  // coarse cells once every row is built.
  void BuildRowAids(int32_t rowBegin, int32_t rowEnd);
  void BuildStep5Row(int32_t jj);
  void BuildMediumBounds(int32_t rowBegin, int32_t rowEnd);
  void BuildFineBounds(int32_t rowBegin, int32_t rowEnd);
  void BuildCoarseAids();
  // The vector slack and the bounds' padding rows past the last plane row.
  void FillPastLastRow();

  // Row and column stage tables, [r][i] and [c][j].
  int32_t refNx_ = 0;
  int32_t refNy_ = 0;
  AxisWeights xWeights_;
  AxisWeights yWeights_;
  std::vector<double> uRow_, vRow_, uCol_, vCol_;

  // The planes and the aids below are parts of one block: one allocation,
  // and one run of huge pages where the system has them.
  BuildBuffer block_;

  // Forward planes, [j][i]: the scans run along i.
  double* uPlane_;
  double* vPlane_;

  // Every fifth cell of every fifth row: all the medium stage ever reads.
  double* step5U_;  // [jj][ii]
  double* step5V_;
  // Per step-5 row, the highest u of the cells before column ii and the
  // lowest u from column ii on, [jj][ii] for ii in [0, kMediumColumns].
  double* step5HighestUBefore_;
  double* step5LowestUFrom_;
  // Ranges are stored as struct of arrays, [uMin, uMax, vMin, vMax][row],
  // so that one vector load checks several rows.
  // Per medium window centre c (= ibest / 5): range of step-5 row jj over
  // ii in [c - 10, c + 10), [c][quantity][jj].
  double* mediumRange_;
  // Per pair b: range of row j over i in [5b - 5, 5b + 5), [b][quantity][j].
  double* pairRange_;

  // The coarse cells in scan order, their indices by increasing v, and the
  // largest |u| + |v| among them.
  std::vector<double> coarseU_, coarseV_;
  std::vector<int32_t> coarseByV_;
  double coarseMagnitude_ = 0;
};

}  // namespace wb::engine
