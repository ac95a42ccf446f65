#include "workspace/IOSVessaTask.hpp"

#include <algorithm>

namespace kestrune {

double IOSVessaTask::progressFraction() const {
    if (total < 1) return 0;
    return std::min((static_cast<double>(current) + itemFraction) / static_cast<double>(total), 1.0);
}

void IOSVessaTask::recordItemResult(bool itemSucceeded, const std::string& name,
                                    const std::optional<std::string>& message) {
    if (itemSucceeded) {
        ++succeeded;
        return;
    }
    ++failed;
    details.push_back(name + ": " + message.value_or(kIOSVessaDefaultFailureMessage));
}

void recordItemResult(std::optional<IOSVessaTask>& task, bool succeeded, const std::string& name,
                      const std::optional<std::string>& message) {
    if (task) task->recordItemResult(succeeded, name, message);
}

void setItemFraction(std::optional<IOSVessaTask>& task, double fraction) {
    if (task) task->setItemFraction(fraction);
}

bool applyItemFraction(std::optional<IOSVessaTask>& task, double fraction, const IOSVessaProgressOrigin& origin,
                       std::uint64_t currentRunGeneration) {
    // An item's end moves `current` past its index, and the run's end moves the stage to done,
    // so together with the generation these three say whether the item is still the one running.
    if (!task || task->stage != IOSVessaTaskStage::running || origin.runGeneration != currentRunGeneration ||
        origin.itemIndex != task->current) {
        return false;
    }
    task->setItemFraction(fraction);
    return true;
}

}  // namespace kestrune
