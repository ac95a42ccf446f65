// A drag-selection range moving its far end by one row of a 5-column grid, as a finger crossing
// a row does, in a 100-item and a 10,000-item list. The range already spans most of the list, so
// a cost that grew with the range or the list would show; only the row that enters or leaves
// should count. Prints the ratio of the two (goal <= 2).
#include "photos/IOSPhotoRangeSelection.hpp"

#include "support/BestOfRuns.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kestrune;

constexpr std::ptrdiff_t columns = 5;

// Extends back and forth across one row near the end of a range that starts at the first item.
void extendOneRow(benchmark::State& state, std::size_t count) {
    std::vector<std::string> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) ids.push_back("item-" + std::to_string(100000 + i));
    std::set<std::string> selection;
    // Some items are selected already, away from the row that moves, so both lists change 5.
    for (std::size_t i = 0; i < count / 2; i += 7) selection.insert(ids[i]);

    IOSPhotoRangeSelection range(ids);
    if (!range.begin(ids[1], selection)) state.SkipWithError("the range did not begin");
    const auto far = static_cast<std::ptrdiff_t>(count) - 2 * columns;
    range.extend(far);
    bool out = true;
    std::size_t changed = 0;
    for (auto _ : state) {
        const auto change = range.extend(out ? far + columns : far);
        changed = change.toSelect.size() + change.toDeselect.size();
        benchmark::DoNotOptimize(change);
        out = !out;
    }
    state.counters["items_changed"] = double(changed);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("extend_one_row_100", extendOneRow, std::size_t{100})
        ->Unit(benchmark::kNanosecond)->Repetitions(5);
    benchmark::RegisterBenchmark("extend_one_row_10000", extendOneRow, std::size_t{10000})
        ->Unit(benchmark::kNanosecond)->Repetitions(5);
    const auto seconds = kestrune::bench::runInterleaved(argc, argv);
    const double small = seconds.at("extend_one_row_100");
    const double large = seconds.at("extend_one_row_10000");
    std::printf("\none-row extend: 100 items %.1f ns, 10,000 items %.1f ns\n", small * 1e9, large * 1e9);
    std::printf("10,000 / 100 items    %.2f (goal <= 2)\n", large / small);
    return 0;
}
