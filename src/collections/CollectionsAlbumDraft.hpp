#pragma once

#include <map>
#include <optional>
#include <string>

namespace kestrune {

// The "New Personal Album" dialog as the window's snapshot keeps it, so that a window made again
// reopens it with the half-typed name, and the name a typed text creates.
struct CollectionsAlbumDraft {
    static constexpr const char* openKey = "album.open";
    static constexpr const char* nameKey = "album.name";

    // The name to reopen the dialog with: only while the drafts say it was open ("1" exactly);
    // an open dialog without a name reopens empty.
    static std::optional<std::string> restoredName(const std::map<std::string, std::string>& drafts);
    // Both keys while the dialog is shown, neither once it closed.
    static void write(std::map<std::string, std::string>& drafts, bool showing, const std::string& name);
    // The typed text without white space or line breaks at either end; none when nothing is left,
    // which keeps Create disabled.
    static std::optional<std::string> nameToCreate(const std::string& typed);
};

}  // namespace kestrune
