#pragma once

#include "share-client/ZorvaneLibraryPerson.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The "Name Person" dialog as the window's snapshot keeps it, so that a window made again
// reopens it for the same person with the half-typed name.
struct PeopleDrafts {
    static constexpr const char* idKey = "person.id";
    static constexpr const char* nameKey = "person.name";

    // Both keys while the dialog is open for `editingID`, neither once it closed.
    static void write(std::map<std::string, std::string>& drafts, const std::optional<std::string>& editingID,
                      const std::string& name);

    struct Restored {
        std::size_t index = 0;
        std::string name;
        bool operator==(const Restored&) const = default;
    };
    // The dialog to reopen: the first person of `people` the drafts name, with the drafted text,
    // else that person's name, else nothing typed. None when nobody listed is named; the drafts
    // then stay as they are.
    static std::optional<Restored> restored(const std::map<std::string, std::string>& drafts,
                                            const std::vector<ZorvaneLibraryPerson>& people);
};

}  // namespace kestrune
