#pragma once

namespace kestrune {

// The desktop's counterpart of the shortcuts the system offers for the application.
class KestruneAppShortcuts {
public:
    // Asks the desktop to re-read the shortcuts' parameters. Nothing offers parameterised
    // shortcuts yet, so there is nothing to refresh; the start-up sequence calls it already.
    static void updateAppShortcutParameters();
};

}  // namespace kestrune
