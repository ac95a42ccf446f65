/*
 * Compares a chosen preference with the applied one: a repeat yields the default result, a change
 * applies and reloads even offline, and is sent only while connected.
 */
#include "photos/IOSPhotosPreferenceChange.hpp"

namespace kestrune {

IOSPhotosPreferenceChange IOSPhotosPreferenceChange::decide(const std::string& applied, const std::string& chosen,
                                                            bool connected) {
    if (chosen == applied) return {};
    return {.apply = true, .send = connected, .reload = true};
}

}  // namespace kestrune
