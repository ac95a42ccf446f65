/*
 * An unchanged value asks for nothing; a changed one is applied and reloaded even without a
 * connection, but sent only with one.
 */
#include "photos/PhotosPreferenceChange.hpp"

namespace kestrune {

PhotosPreferenceChange PhotosPreferenceChange::decide(const std::string& applied, const std::string& chosen,
                                                            bool connected) {
    if (chosen == applied) return {};
    return {.apply = true, .send = connected, .reload = true};
}

}  // namespace kestrune
