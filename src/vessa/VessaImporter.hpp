#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// What the archive tab's file chooser was opened for; each purpose decides what may be chosen
// and which entry of the view model receives the choice.
enum class VessaImporter {
    vessaFolder,  // "Choose Folder": one folder of archives, restored into Photos
    vessaFiles,   // "Choose .vessa Files": archives, restored into Photos
    pairFiles,    // "Files": photo and movie files, paired and packed
    pairFolder,   // "Folder": a folder of photo and movie files, paired and packed
};

struct VessaImporterRules {
    // "vessaFolder", "vessaFiles", "pairFiles", "pairFolder".
    static std::string rawValue(VessaImporter purpose);
    static std::optional<VessaImporter> fromRawValue(std::string_view rawValue);

    // The chooser picks folders rather than files.
    static bool choosesFolders(VessaImporter purpose);
    // Several files may be picked at once. Folders come one per pick: the folder chooser takes one.
    static bool allowsMultipleSelection(VessaImporter purpose);
    // The chooser's file filter, "<label> (<patterns>)"; empty for folders. The chooser compares
    // names with case, so each extension is offered in lower and upper case.
    static std::string nameFilter(VessaImporter purpose);
    // The chooser's title.
    static std::string title(VessaImporter purpose);
};

}  // namespace kestrune
