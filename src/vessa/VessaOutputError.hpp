#pragma once

#include <exception>
#include <string>

namespace kestrune {

// A run could not write into the user's output folder. The user text names the folder and the
// file error and asks for the folder again.
class VessaOutputError : public std::exception {
public:
    enum class Case { unwritable };

    static VessaOutputError unwritable(std::string folderName, std::string underlyingDescription);

    Case errorCase() const { return case_; }
    // The folder's last path component.
    const std::string& folderName() const { return folderName_; }
    const std::string& underlyingDescription() const { return underlyingDescription_; }
    // "Could not write to <folder>: <underlying> Choose the output folder again."
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    VessaOutputError(Case errorCase, std::string folderName, std::string underlyingDescription);

    Case case_;
    std::string folderName_;
    std::string underlyingDescription_;
    std::string description_;
};

}  // namespace kestrune
