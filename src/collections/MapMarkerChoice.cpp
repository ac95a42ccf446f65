/*
 * Picks the largest clusters in or near a view, up to a given number. Clusters are projected and
 * those beyond the margin dropped; the rest are split so that only the leading part needs sorting.
 * A last pass skips repeated ids and goes on into the remainder while places are free.
 */
#include "collections/MapMarkerChoice.hpp"

#include "collections/MapProjection.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace kestrune {

std::vector<MapMarkerChoice::Place> MapMarkerChoice::largestInView(const std::vector<ZorvaneLibraryMapCluster>& clusters,
                                                                   const MapRegion& region, double width,
                                                                   double height, double margin, std::size_t most) {
    const auto projection = MapProjection::make(region, width, height);
    if (!projection || most == 0) return {};
    // The count beside the place: sorting tens of thousands reads no cluster.
    struct Candidate {
        std::int64_t count = 0;
        Place place;
    };
    std::vector<Candidate> inView;
    for (std::size_t index = 0; index < clusters.size(); ++index) {
        const auto point = projection->project(clusters[index].latitude, clusters[index].longitude);
        if (point.x < -margin || point.x > width + margin || point.y < -margin || point.y > height + margin) continue;
        inView.push_back({clusters[index].count, {index, point.x, point.y}});
    }
    // The index breaks ties, so no two candidates are equal and the result does not depend on the
    // unstable sorts.
    const auto larger = [](const Candidate& a, const Candidate& b) {
        return a.count != b.count ? a.count > b.count : a.place.cluster < b.place.cluster;
    };
    // Only the first `most` are ordered; the rest only if repeated ids left room among them.
    const auto firstPart = inView.begin() + std::ptrdiff_t(std::min(most, inView.size()));
    // Moves the largest to the front in no order, which the sort then gives them. When all fit,
    // firstPart is the end and nothing is split.
    std::nth_element(inView.begin(), firstPart, inView.end(), larger);
    std::sort(inView.begin(), firstPart, larger);
    std::vector<Place> chosen;
    chosen.reserve(std::min(most, inView.size()));
    // The views borrow the ids from `clusters`, which outlives this set.
    std::unordered_set<std::string_view> ids;
    for (auto candidate = inView.begin(); candidate != inView.end() && chosen.size() < most; ++candidate) {
        // Reached only while places are free. With `most` 3 and ids a, a, b, c by size, the third
        // place goes to c from the remainder.
        if (candidate == firstPart) std::sort(firstPart, inView.end(), larger);
        if (ids.insert(clusters[candidate->place.cluster].id).second) chosen.push_back(candidate->place);
    }
    return chosen;
}

}  // namespace kestrune
