/*
 * Keeps an open naming dialog as two entries in a string map and finds it again in a list of
 * people. The match is by id, so the person may have moved in the list; the index returned holds
 * for the list passed in.
 */
#include "collections/PeopleDrafts.hpp"

namespace kestrune {

void PeopleDrafts::write(std::map<std::string, std::string>& drafts, const std::optional<std::string>& editingID,
                            const std::string& name) {
    if (editingID) {
        drafts[idKey] = *editingID;
        drafts[nameKey] = name;
    } else {
        drafts.erase(idKey);
        drafts.erase(nameKey);
    }
}

std::optional<PeopleDrafts::Restored> PeopleDrafts::restored(const std::map<std::string, std::string>& drafts,
                                                                   const std::vector<ZorvaneLibraryPerson>& people) {
    const auto id = drafts.find(idKey);
    if (id == drafts.end()) return std::nullopt;
    for (std::size_t index = 0; index < people.size(); ++index) {
        if (people[index].id != id->second) continue;
        const auto name = drafts.find(nameKey);
        // An empty draft counts too, so a name the user cleared does not come back.
        if (name != drafts.end()) return Restored{index, name->second};
        return Restored{index, people[index].name.value_or("")};
    }
    return std::nullopt;
}

}  // namespace kestrune
