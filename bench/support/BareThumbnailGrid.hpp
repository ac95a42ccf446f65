#pragma once
// Media thumbnails in a plain grid with nothing around them, scrolled top to bottom at a fling's
// pace: the least any library grid costs, which the real pages are held against.
#include "share-client/ZorvaneShareItem.hpp"
#include "support/MainThreadStallProbe.hpp"

#include <cstdint>
#include <vector>

namespace kestrune {
class ShareViewModel;
}

namespace kestrune::bench {

class BareThumbnailGrid {
public:
    // 8 columns of 100 in an 800 × 600 window.
    static constexpr int columns = 8;
    static constexpr int cell = 100;
    static constexpr int width = 800;
    static constexpr int height = 600;
    // The pace: this far every tick of a 60 Hz frame, about 18,750 per second.
    static constexpr double stepPerTick = 300;
    static constexpr int tickMilliseconds = 16;

    struct Run {
        MainThreadStallProbe::Report stalls;
        int threadsBefore = 0;
        int peakThreads = 0;
        std::int64_t peakThumbnailBytes = 0;
    };

    // How the bare grid is built: Qt's GridView, which makes a cell for every one a scroll brings
    // in, or a ListView of rows of cells that reuses its rows, as the library's grids are built.
    enum class Layout { gridView, reusedRows };

    // Scrolls the grid over `items` from the first row to the last, with the prefetcher warming
    // around the top visible cell at each step as a grid's cells ask it to. `model` may be signed
    // out: the cells and their placeholders alone. Returns once the views' and the prefetcher's
    // work has ended; throws std::runtime_error when the window cannot be made. The program loads
    // the QML module's plugin.
    static Run scroll(ShareViewModel& model, const std::vector<ZorvaneShareItem>& items,
                      Layout layout = Layout::gridView);
};

// The process's live threads, from /proc/self/status.
int processThreadCount();

// Ends the prefetcher's warming and waits until it and the views' decodes are idle, so that the
// sharing model they load for can go.
void waitForPreviewWorkToEnd();

}  // namespace kestrune::bench
