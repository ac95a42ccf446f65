#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// What a file's name says about its content: the uniform type identifier the file carries in
// manifests and libraries, and whether that type is an image or a movie.
struct FileType {
    std::string identifier;
    bool conformsToImage = false;
    bool conformsToMovie = false;
    // The extension written for this type ("heic", "mov", …).
    std::string preferredExtension;

    bool operator==(const FileType&) const = default;
};

// The type a filename extension denotes among data types, matched without regard to case
// ("HEIC" and "heic" alike). An empty or unknown extension denotes no type.
std::optional<FileType> fileTypeForExtension(std::string_view extension);

// The type registered under an identifier ("public.jpeg"), if it is one of ours.
std::optional<FileType> fileTypeForIdentifier(std::string_view identifier);

// Every extension that denotes an image or a movie, lower-case, in the table's order
// ("jpeg", "jpg", …, "mov", "qt", …): what a chooser of photo and movie files offers.
std::vector<std::string> mediaFileExtensions();

// The text after the last dot of the last path component; empty when there is none
// (also for names such as ".profile" whose only dot leads them).
std::string pathExtension(std::string_view fileName);

// The last path component with its final extension removed: "a.b.mov" gives "a.b".
std::string deletingPathExtension(std::string_view fileName);

}  // namespace kestrune
