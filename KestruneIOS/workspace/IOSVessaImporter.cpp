/*
 * Turns an import purpose into what a file picker needs: whether it picks folders or files,
 * whether several may be chosen, which names it shows and what its title says. A purpose also
 * converts to a text name and back. All functions are pure and depend only on the purpose passed
 * in.
 */
#include "workspace/IOSVessaImporter.hpp"

#include "platform/types/TypeIdentifier.hpp"

#include <algorithm>
#include <cctype>

namespace kestrune {

namespace {

std::string upper(std::string text) {
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string patternsOf(const std::vector<std::string>& extensions) {
    std::string patterns;
    for (const auto& extension : extensions) {
        for (const std::string& spelling : {extension, upper(extension)}) {
            if (!patterns.empty()) patterns += ' ';
            patterns += "*." + spelling;
        }
    }
    return patterns;
}

}  // namespace

// These names are read back by fromRawValue, so changing one makes text saved under the old name
// unreadable. The return after the switch is reached only by a value outside the four cases.
std::string IOSVessaImporterRules::rawValue(IOSVessaImporter purpose) {
    switch (purpose) {
        case IOSVessaImporter::vessaFolder: return "vessaFolder";
        case IOSVessaImporter::vessaFiles: return "vessaFiles";
        case IOSVessaImporter::pairFiles: return "pairFiles";
        case IOSVessaImporter::pairFolder: return "pairFolder";
    }
    return "";
}

// Compares against rawValue instead of keeping a second table, so the two directions cannot
// disagree. A new purpose must be added to this list too, or its name will come back as nullopt.
// The match is exact and case-sensitive.
std::optional<IOSVessaImporter> IOSVessaImporterRules::fromRawValue(std::string_view rawValue) {
    for (auto purpose : {IOSVessaImporter::vessaFolder, IOSVessaImporter::vessaFiles, IOSVessaImporter::pairFiles,
                         IOSVessaImporter::pairFolder}) {
        if (IOSVessaImporterRules::rawValue(purpose) == rawValue) return purpose;
    }
    return std::nullopt;
}

bool IOSVessaImporterRules::choosesFolders(IOSVessaImporter purpose) {
    return purpose == IOSVessaImporter::vessaFolder || purpose == IOSVessaImporter::pairFolder;
}

bool IOSVessaImporterRules::allowsMultipleSelection(IOSVessaImporter purpose) {
    return !choosesFolders(purpose);
}

// Folder purposes get an empty filter, as there are no file names to match.
std::string IOSVessaImporterRules::nameFilter(IOSVessaImporter purpose) {
    switch (purpose) {
        case IOSVessaImporter::vessaFiles: return "Vessa archives (" + patternsOf({"vessa"}) + ")";
        case IOSVessaImporter::pairFiles: return "Photos and videos (" + patternsOf(mediaFileExtensions()) + ")";
        case IOSVessaImporter::vessaFolder:
        case IOSVessaImporter::pairFolder: return "";
    }
    return "";
}

std::string IOSVessaImporterRules::title(IOSVessaImporter purpose) {
    switch (purpose) {
        case IOSVessaImporter::vessaFolder: return "Choose a Folder of .vessa Files";
        case IOSVessaImporter::vessaFiles: return "Choose .vessa Files";
        case IOSVessaImporter::pairFiles: return "Choose Photo and Video Files";
        case IOSVessaImporter::pairFolder: return "Choose a Folder of Photos and Videos";
    }
    return "";
}

}  // namespace kestrune
