/*
 * Works out the open folder and the selected space from the stored state at each call; an empty
 * folder stack gives nullopt.
 */
#include "share-model/ui/ShareLibrary.hpp"

#include "share-model/ShareModelRules.hpp"

namespace kestrune {

std::optional<std::string> ShareLibrary::currentFolderID() const {
    if (folderStack_.empty()) return std::nullopt;
    return folderStack_.back().id;
}

std::optional<ZorvaneShareSpace> ShareLibrary::selectedSpace() const { return findSpace(spaces_, selectedSpaceID_); }

}  // namespace kestrune

#include "moc_ShareLibrary.cpp"
