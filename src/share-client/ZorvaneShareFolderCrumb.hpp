#pragma once

#include <string>

namespace kestrune {

// One level of the folder path while browsing inside a space; the last crumb is the folder shown.
struct ZorvaneShareFolderCrumb {
    std::string id;
    std::string name;

    bool operator==(const ZorvaneShareFolderCrumb&) const = default;
};

}  // namespace kestrune
