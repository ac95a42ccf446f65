// A drag-selection range moving its far end by one row of a 5-column grid, as a finger crossing
// a row does, in a 100-item and a 10,000-item list. The range already spans most of the list, so
// a cost that grew with the range or the list would show; only the row that enters or leaves
// should count. Prints the ratio of the two (goal <= 2).
// Also what stays selected when a reload brings the list again, with 10,000 items listed and all
// of them selected, beside the linear search per selected id that it replaced, in the same run.
#include "photos/PhotoRangeSelection.hpp"
#include "photos/ListedSelection.hpp"

#include "support/BestOfRuns.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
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

    PhotoRangeSelection range(ids);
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

std::vector<std::string> listedIDs(std::size_t count) {
    std::vector<std::string> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) ids.push_back("item-" + std::to_string(100000 + i));
    return ids;
}

// A reload of 10,000 items with all of them selected: every id is kept.
void pruneSelection(benchmark::State& state) {
    const auto listed = listedIDs(10000);
    const std::set<std::string> selection(listed.begin(), listed.end());
    for (auto _ : state) benchmark::DoNotOptimize(listedSelection(selection, listed));
}

// The same with a search of the list per selected id, as it was.
void pruneSelectionBySearch(benchmark::State& state) {
    const auto listed = listedIDs(10000);
    const std::set<std::string> selection(listed.begin(), listed.end());
    for (auto _ : state) {
        std::set<std::string> kept;
        for (const auto& id : selection) {
            if (std::find(listed.begin(), listed.end(), id) != listed.end()) kept.insert(id);
        }
        benchmark::DoNotOptimize(kept);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("extend_one_row_100", extendOneRow, std::size_t{100})
        ->Unit(benchmark::kNanosecond)->Repetitions(5);
    benchmark::RegisterBenchmark("extend_one_row_10000", extendOneRow, std::size_t{10000})
        ->Unit(benchmark::kNanosecond)->Repetitions(5);
    benchmark::RegisterBenchmark("prune_selection_10000", pruneSelection)->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::RegisterBenchmark("prune_selection_10000_by_search", pruneSelectionBySearch)
        ->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
    const auto seconds = kestrune::bench::runInterleaved(argc, argv);
    const double small = seconds.at("extend_one_row_100");
    const double large = seconds.at("extend_one_row_10000");
    std::printf("\none-row extend: 100 items %.1f ns, 10,000 items %.1f ns\n", small * 1e9, large * 1e9);
    std::printf("10,000 / 100 items    %.2f (goal <= 2)\n", large / small);
    std::printf("10,000 selected kept on a reload: %.2f ms (reference, a search per id: %.1f ms)\n",
                seconds.at("prune_selection_10000") * 1e3, seconds.at("prune_selection_10000_by_search") * 1e3);
    std::printf("%s\n", kestrune::bench::loadAverageText().c_str());
    return 0;
}
