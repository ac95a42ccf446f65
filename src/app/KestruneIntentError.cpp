/*
 * Gives each error case its fixed text; the literals have static storage, so the pointer stays
 * valid even after the exception object is destroyed.
 */
#include "app/KestruneIntentError.hpp"

namespace kestrune {

const char* KestruneIntentError::what() const noexcept {
    switch (case_) {
    case Case::unlockRequired: return "Unlock your device to access Kestrune albums.";
    case Case::signInRequired: return "Open Kestrune and sign in to access your albums.";
    case Case::albumUnavailable: return "This album is no longer available for the signed-in account.";
    }
    return "";  // unreachable: the switch names every case
}

}  // namespace kestrune
