#pragma once

#include <span>
#include <string_view>

namespace kestrune {

// The shortcuts the desktop offers for the application (its launcher's actions), in the order it
// shows them.
class KestruneAppShortcuts {
public:
    // What a shortcut runs.
    enum class Intent { openPhotos, openCollections, openAlbum, exportLivePhoto };

    struct Shortcut {
        Intent intent;
        // The launcher's name for it.
        std::string_view shortTitle;
        // The desktop entry's action key and the command-line option the action runs.
        std::string_view desktopAction;
        std::string_view commandLineOption;
    };

    static std::span<const Shortcut> appShortcuts();
    // The intent's own title, as its command-line help names it.
    static std::string_view intentTitle(Intent intent);

    // Asks the desktop to re-read the shortcuts' parameters. Nothing here caches a parameter list
    // (the album shortcut asks for its album when it runs), so there is nothing to refresh; the
    // start-up sequence and the sharing model call it at the moments a cache would go stale.
    static void updateAppShortcutParameters();
};

}  // namespace kestrune
