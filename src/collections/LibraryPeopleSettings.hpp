#pragma once

#include "share-client/ZorvaneLibraryPreferences.hpp"

#include <optional>
#include <string>

namespace kestrune {

// The people-recognition rows of the library settings: what the toggle shows, the "Process People"
// choice, and the saves, one at a time. A change made while a save runs waits, and only the newest
// one is sent after it. A failed save puts back what the server last took and keeps its error
// until the next change.
class LibraryPeopleSettings {
public:
    struct Values {
        bool enabled = false;
        std::optional<std::string> mode;
        bool operator==(const Values&) const = default;
    };

    // Seeded from the library's preferences; without them the rows are not offered.
    explicit LibraryPeopleSettings(const std::optional<ZorvaneLibraryPreferences>& preferences);

    bool hasPreferences() const { return hasPreferences_; }
    const Values& shown() const { return shown_; }
    bool askingMode() const { return askingMode_; }
    bool saving() const { return saving_; }
    const std::optional<std::string>& error() const { return error_; }

    // The toggle was set. Turning it on with no mode asks for one and saves nothing; anything else
    // shows the value and returns what to send now (nothing while a save runs).
    std::optional<Values> setEnabled(bool enabled);
    // "Cloud — This Server" in the choice.
    std::optional<Values> chooseCloud();
    // "Cancel" in the choice: the toggle stays off.
    void cancelChoice();
    // The save of the values last returned ended; a failure may come without a text to show (a
    // cancellation). Returns the waiting change to send next, if any.
    std::optional<Values> saveEnded(bool succeeded, std::optional<std::string> errorText = std::nullopt);

    // The value row: the server's own processing, or this computer's.
    std::string processingText() const;
    bool offersIndexNow() const { return shown_.enabled && shown_.mode == "cloud"; }
    bool showsLocalNote() const { return shown_.enabled && shown_.mode == "local"; }

private:
    std::optional<Values> change(Values values);

    bool hasPreferences_ = false;
    Values shown_;
    // What the server last took: the seed, then every save that succeeded.
    Values accepted_;
    std::optional<Values> sending_;
    std::optional<Values> waiting_;
    bool askingMode_ = false;
    bool saving_ = false;
    std::optional<std::string> error_;
};

}  // namespace kestrune
