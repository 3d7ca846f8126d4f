// Table build and per-sample mapping. Reports the plain transcription
// ("Oracle") beside the product build for the largest board grid and the
// common one, so one run shows the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "engine/inverse_search.h"
#include "engine/position_tables.h"
#include "tests/support/camera_fixture.h"
#include "tests/support/tables_oracle.h"

namespace {

using namespace wb::engine;

// The machine is shared: other work only ever adds time, so besides the
// median the fastest repetition is the steadiest figure to compare.
double Fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

const InverseGrid kGrid342x600{342, 600, 3, 1, 1013};
const InverseGrid kGrid250x250{250, 250, 3, 3, 750};

ReferenceGrid BenchGrid() { return testing::MeasuredGrid(4, 3, 5, testing::SyntheticCamera{}); }

void BuildTablesOracle(benchmark::State& state, InverseGrid inverse) {
  const ReferenceGrid grid = BenchGrid();
  auto tables = std::make_unique<oracle::OracleTables>();
  for (auto _ : state) {
    oracle::OracleBuildTables(grid, inverse, *tables);
    benchmark::DoNotOptimize(tables->xTable.data());
  }
}

void BuildTables(benchmark::State& state, InverseGrid inverse) {
  const ReferenceGrid grid = BenchGrid();
  testing::RecordingDiagnostics diagnostics;
  auto tables = std::make_unique<PositionTables>();
  tables->SetInverseGrid(inverse, diagnostics);
  const BuildOptions options{static_cast<int>(state.range(0)), state.range(1) != 0};
  for (auto _ : state) {
    tables->BuildTables(grid, diagnostics, options);
    diagnostics.lines.clear();
    benchmark::DoNotOptimize(tables.get());
  }
  state.counters["MB_held"] = tables->BytesHeld() / 1e6;
  state.counters["MB_build_peak"] = tables->BytesHeldDuringLastBuild() / 1e6;
}

// The inverse stage alone, one thread: the search the table build spends
// most of its time in. Reports nanoseconds per node.
void InverseSearchAlone(benchmark::State& state) {
  const ReferenceGrid grid = BenchGrid();
  const bool avx2 = state.range(0) != 0;
  auto search = std::make_unique<InverseSearch>();
  search->BuildRowTables(grid);
  search->BuildColumnTables(grid);
  search->BuildForwardPlanes(1, avx2);
  std::vector<int16_t> x(kGrid342x600.GridCountA * kGrid342x600.GridCountB);
  std::vector<int16_t> y(x.size());
  const InverseSearch::NodeGrid nodes{kGrid342x600.GridCountB,
                                      kGrid342x600.GridStepA,
                                      kGrid342x600.GridStepB,
                                      kGrid342x600.GridCountB,
                                      x.data(),
                                      y.data()};
  for (auto _ : state) {
    search->FindNodes(nodes, 0, kGrid342x600.GridCountA, avx2);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["ns_per_node"] = benchmark::Counter(
      static_cast<double>(x.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The oracle and the product (two workers) built in turn, so that both meet
// the same load of the shared machine; reports the fastest build of each
// and their ratio.
void SpeedupOverOracle(benchmark::State& state, InverseGrid inverse) {
  using Clock = std::chrono::steady_clock;
  const ReferenceGrid grid = BenchGrid();
  auto reference = std::make_unique<oracle::OracleTables>();
  testing::RecordingDiagnostics diagnostics;
  auto tables = std::make_unique<PositionTables>();
  tables->SetInverseGrid(inverse, diagnostics);
  std::vector<double> oracleMs, productMs;
  for (auto _ : state) {
    const auto start = Clock::now();
    oracle::OracleBuildTables(grid, inverse, *reference);
    const auto oracleDone = Clock::now();
    tables->BuildTables(grid, diagnostics, BuildOptions{2, true});
    const auto productDone = Clock::now();
    diagnostics.lines.clear();
    oracleMs.push_back(std::chrono::duration<double, std::milli>(oracleDone - start).count());
    productMs.push_back(std::chrono::duration<double, std::milli>(productDone - oracleDone).count());
  }
  state.counters["oracle_ms"] = Fastest(oracleMs);
  state.counters["product_ms"] = Fastest(productMs);
  state.counters["speedup"] = Fastest(oracleMs) / Fastest(productMs);
}

void MapToScreen(benchmark::State& state) {
  const ReferenceGrid grid = BenchGrid();
  testing::RecordingDiagnostics diagnostics;
  auto tables = std::make_unique<PositionTables>();
  tables->SetInverseGrid(kGrid342x600, diagnostics);
  tables->BuildTables(grid, diagnostics);
  double u = 100.25, v = 50.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tables->MapToScreen(grid, u, v));
    u = u < 900 ? u + 1.375 : 100.25;
    v = v < 550 ? v + 0.8125 : 50.5;
  }
}

BENCHMARK_CAPTURE(BuildTablesOracle, 342x600, kGrid342x600)
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);
// Wall time (the worker pair runs in parallel); the SSE2 case is the path
// of PCs without AVX2 and the one to profile under callgrind.
BENCHMARK_CAPTURE(BuildTables, 342x600, kGrid342x600)
    ->ArgsProduct({{2, 1}, {1}})
    ->Args({1, 0})
    ->ArgNames({"workers", "avx2"})
    ->ComputeStatistics("min", Fastest)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildTablesOracle, 250x250, kGrid250x250)
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildTables, 250x250, kGrid250x250)
    ->ArgsProduct({{2, 1}, {1}})
    ->ArgNames({"workers", "avx2"})
    ->ComputeStatistics("min", Fastest)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(InverseSearchAlone)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("avx2")
    ->ComputeStatistics("min", Fastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SpeedupOverOracle, 342x600, kGrid342x600)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(MapToScreen);

}  // namespace
