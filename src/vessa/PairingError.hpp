#pragma once

#include "archive/KestruneError.hpp"

#include <exception>
#include <string>

namespace kestrune {

// The text shown for a picked photo and movie that do not pair: the pairing error's code, ": "
// and its message (the content identifiers or base names of both files for a mismatch).
class PairingError : public std::exception {
public:
    explicit PairingError(KestruneError underlying);

    const KestruneError& underlying() const { return underlying_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    KestruneError underlying_;
    std::string description_;
};

}  // namespace kestrune
