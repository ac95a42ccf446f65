#include "app/KestruneLivePhotoExportError.hpp"

namespace kestrune {

const char* KestruneLivePhotoExportError::what() const noexcept {
    switch (case_) {
    case Case::noCurrentLivePhoto: return "Open Kestrune's Vessa tab and select the Live Photo you want to export.";
    case Case::verificationFailed: return "The Vessa archive could not be verified.";
    }
    return "";  // unreachable: the switch names every case
}

}  // namespace kestrune
