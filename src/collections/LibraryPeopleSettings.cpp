/*
 * Passes changes of two values through a queue with at most one save running. Both setEnabled()
 * and chooseCloud() go through change(), which shows the new values at once and either returns
 * them for the caller to send or parks them. The caller must report the end of each returned save
 * to saveEnded(), or no later change is ever given out.
 */
#include "collections/LibraryPeopleSettings.hpp"

#include <utility>

namespace kestrune {

LibraryPeopleSettings::LibraryPeopleSettings(const std::optional<ZorvaneLibraryPreferences>& preferences)
    : hasPreferences_(preferences.has_value()) {
    if (preferences) shown_ = {preferences->peopleEnabled, preferences->peopleMode};
    accepted_ = shown_;
}

std::optional<LibraryPeopleSettings::Values> LibraryPeopleSettings::setEnabled(bool enabled) {
    // The shown toggle stays as it was until chooseCloud() turns it on.
    if (enabled && !shown_.mode) {
        askingMode_ = true;
        return std::nullopt;
    }
    return change({enabled, shown_.mode});
}

std::optional<LibraryPeopleSettings::Values> LibraryPeopleSettings::chooseCloud() {
    askingMode_ = false;
    return change({true, "cloud"});
}

void LibraryPeopleSettings::cancelChoice() {
    askingMode_ = false;
    shown_.enabled = false;
}

std::optional<LibraryPeopleSettings::Values> LibraryPeopleSettings::change(Values values) {
    shown_ = values;
    error_.reset();
    if (saving_) {
        // Overwrites an earlier waiting change: with A being sent, B and then C leave only C.
        waiting_ = std::move(values);
        return std::nullopt;
    }
    saving_ = true;
    sending_ = values;
    return values;
}

std::optional<LibraryPeopleSettings::Values> LibraryPeopleSettings::saveEnded(bool succeeded,
                                                                                  std::optional<std::string> errorText) {
    if (!saving_) return std::nullopt;
    if (!succeeded) {
        if (errorText) error_ = std::move(errorText);
    } else {
        // The server took a newer value than the one an earlier failure was about.
        error_.reset();
        if (sending_) accepted_ = *sending_;
    }
    sending_.reset();
    // The newest change still goes: it was made after the one that ended.
    if (waiting_) {
        // Still saving, so the flag stays set. Even after a failure the shown values are not put
        // back, as they already are the waiting ones.
        sending_ = std::exchange(waiting_, std::nullopt);
        return sending_;
    }
    saving_ = false;
    if (!succeeded) shown_ = accepted_;
    return std::nullopt;
}

std::string LibraryPeopleSettings::processingText() const {
    return shown_.mode == "cloud" ? "Cloud (this server)" : "On This Computer";
}

}  // namespace kestrune
