#include "vessa/VessaTask.hpp"

#include <algorithm>

namespace kestrune {

double VessaTask::progressFraction() const {
    if (total < 1) return 0;
    return std::min((static_cast<double>(current) + itemFraction) / static_cast<double>(total), 1.0);
}

void VessaTask::recordItemResult(bool itemSucceeded, const std::string& name,
                                    const std::optional<std::string>& message) {
    if (itemSucceeded) {
        ++succeeded;
        return;
    }
    ++failed;
    details.push_back(name + ": " + message.value_or(kVessaDefaultFailureMessage));
}

void recordItemResult(std::optional<VessaTask>& task, bool succeeded, const std::string& name,
                      const std::optional<std::string>& message) {
    if (task) task->recordItemResult(succeeded, name, message);
}

void setItemFraction(std::optional<VessaTask>& task, double fraction) {
    if (task) task->setItemFraction(fraction);
}

bool applyItemFraction(std::optional<VessaTask>& task, double fraction, const VessaProgressOrigin& origin,
                       std::uint64_t currentRunGeneration) {
    // An item's end moves `current` past its index, and the run's end moves the stage to done,
    // so together with the generation these three say whether the item is still the one running.
    if (!task || task->stage != VessaTaskStage::running || origin.runGeneration != currentRunGeneration ||
        origin.itemIndex != task->current) {
        return false;
    }
    task->setItemFraction(fraction);
    return true;
}

}  // namespace kestrune
