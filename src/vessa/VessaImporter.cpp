/*
 * Maps each purpose of the file chooser to its stored name, selection rules, filter and title. The
 * mappings are switches over the enum, so a new purpose needs a case in each; fromRawValue instead
 * searches its own list of purposes, and the selection rules rest on choosesFolders.
 */
#include "vessa/VessaImporter.hpp"

#include "platform/types/TypeIdentifier.hpp"

#include <algorithm>
#include <cctype>

namespace kestrune {

namespace {

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Joins the patterns with single spaces: {"vessa"} gives "*.vessa *.VESSA". The first spelling is
// the extension as listed, and a mixed one such as "Vessa" is not offered.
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

std::string VessaImporterRules::rawValue(VessaImporter purpose) {
    switch (purpose) {
        case VessaImporter::vessaFolder: return "vessaFolder";
        case VessaImporter::vessaFiles: return "vessaFiles";
        case VessaImporter::pairFiles: return "pairFiles";
        case VessaImporter::pairFolder: return "pairFolder";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// Compares with rawValue's own output, so the two directions cannot drift apart. A purpose missing
// from this list would never be found, and unknown text, the empty string included, gives nullopt.
std::optional<VessaImporter> VessaImporterRules::fromRawValue(std::string_view rawValue) {
    for (auto purpose : {VessaImporter::vessaFolder, VessaImporter::vessaFiles, VessaImporter::pairFiles,
                         VessaImporter::pairFolder}) {
        if (VessaImporterRules::rawValue(purpose) == rawValue) return purpose;
    }
    return std::nullopt;
}

bool VessaImporterRules::choosesFolders(VessaImporter purpose) {
    return purpose == VessaImporter::vessaFolder || purpose == VessaImporter::pairFolder;
}

bool VessaImporterRules::allowsMultipleSelection(VessaImporter purpose) {
    return !choosesFolders(purpose);
}

std::string VessaImporterRules::nameFilter(VessaImporter purpose) {
    switch (purpose) {
        case VessaImporter::vessaFiles: return "Vessa archives (" + patternsOf({"vessa"}) + ")";
        case VessaImporter::pairFiles: return "Photos and videos (" + patternsOf(mediaFileExtensions()) + ")";
        case VessaImporter::vessaFolder:
        case VessaImporter::pairFolder: return "";
    }
    return "";
}

std::string VessaImporterRules::title(VessaImporter purpose) {
    switch (purpose) {
        case VessaImporter::vessaFolder: return "Choose a Folder of .vessa Files";
        case VessaImporter::vessaFiles: return "Choose .vessa Files";
        case VessaImporter::pairFiles: return "Choose Photo and Video Files";
        case VessaImporter::pairFolder: return "Choose a Folder of Photos and Videos";
    }
    return "";
}

}  // namespace kestrune
