#pragma once

#include <functional>
#include <string>

namespace kestrune {

// Where a sharing workflow (an import, a save) shows its changes. Each member is called on the
// main thread only, through the workflow's main executor.
struct ShareWorkflowSink {
    std::function<void(double fraction)> progress;
    std::function<void(const std::string& text)> status;
    std::function<void(const std::string& text)> error;
    std::function<void(int count)> uploadedCount;
};

}  // namespace kestrune
