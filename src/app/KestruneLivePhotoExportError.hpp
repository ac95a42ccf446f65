#pragma once

#include <exception>
#include <string>

namespace kestrune {

// Why the export of the shown Live Photo could not run: no window shows a fresh one (or another
// one was asked for), or the written archive did not verify.
class KestruneLivePhotoExportError : public std::exception {
public:
    enum class Case { noCurrentLivePhoto, verificationFailed };

    static KestruneLivePhotoExportError noCurrentLivePhoto() {
        return KestruneLivePhotoExportError(Case::noCurrentLivePhoto);
    }
    static KestruneLivePhotoExportError verificationFailed() {
        return KestruneLivePhotoExportError(Case::verificationFailed);
    }

    explicit KestruneLivePhotoExportError(Case errorCase) : case_(errorCase) {}

    Case errorCase() const { return case_; }
    // The text the user sees.
    std::string errorDescription() const { return what(); }
    const char* what() const noexcept override;

    bool operator==(const KestruneLivePhotoExportError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace kestrune
