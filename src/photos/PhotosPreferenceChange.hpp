#pragma once

#include <string>

namespace kestrune {

// What the Photos tab does when its order or media filter is set to a value (raw text), compared
// with the value it last applied or requested, not with the window's snapshot: a snapshot that
// belongs to no account or another one refuses writes, and would swallow every later change.
struct PhotosPreferenceChange {
    // Record the value as the tab's (and in the snapshot, where it accepts the write).
    bool apply = false;
    // Store it on the server, alone.
    bool send = false;
    // Load the grid again, after the server has answered when it was sent.
    bool reload = false;

    bool operator==(const PhotosPreferenceChange&) const = default;

    static PhotosPreferenceChange decide(const std::string& applied, const std::string& chosen, bool connected);
};

}  // namespace kestrune
